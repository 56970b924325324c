// The suffix array of the old file and the longest-match search over it: the
// match finder of the patch generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The largest file the suffix array indexes: positions are 32-bit signed.
const size_t kSuffixArrayMaxSize = 0x7FFFFFFF;

// The start positions of the suffixes of data[0, size), in lexicographic order
// (a suffix that is a prefix of another sorts first). Linear time (induced
// sorting); besides the result it needs about 2 * size bytes at its peak
// (1.5 * size for the suffix types, and bucket tables of the size of the
// reduced alphabet).
// size must be at most kSuffixArrayMaxSize.
std::vector<int32_t> BuildSuffixArray(const unsigned char* data, size_t size);

struct SuffixMatch {
    size_t position; // in the indexed data
    size_t length;   // 0 when not even one byte matches
};

// Finds, for any string, a longest prefix of it that occurs in the indexed data.
class SuffixMatcher {
  public:
    // Keeps data (which must outlive the matcher) and builds its suffix array.
    SuffixMatcher(const unsigned char* data, size_t size);

    // A position where the longest prefix of query[0, size) occurring in the
    // data starts, and its length. Deterministic: the same query gives the same
    // position.
    SuffixMatch Longest(const unsigned char* query, size_t size) const;

  private:
    // Common prefix of query[0, size) and the suffix at sa_[index], counted
    // from skip (the bytes before skip are known to be equal).
    size_t CommonPrefix(const unsigned char* query, size_t size, size_t index, size_t skip) const;

    const unsigned char* data_;
    size_t size_;
    std::vector<int32_t> sa_;
    // firstWithPrefix_[p] is the first suffix array index whose suffix begins
    // with the two bytes p (big-endian) or sorts after them; one extra entry at
    // the end. A one-byte suffix sorts at the start of its byte's range.
    std::vector<uint32_t> firstWithPrefix_;
};
