// The SZDD writer. Three passes over the input:
//   1. the longest match at every position (binary trees over the window);
//   2. an optimal parse from the end: every item costs a fixed number of bits (a
//      literal 8 + 1 control bit, a match 16 + 1), so the cheapest way from
//      position i to the end is min(literal + cost[i + 1], match + cost[i + l])
//      over the lengths l the longest match at i allows;
//   3. the groups, written front to back.
// The ring is modelled as a flat buffer: kPrefix blanks, then the input. Any
// match into the initial blanks reads at most 18 of them followed by the input,
// so 18 blanks stand for all 4096.
#include "format/szdd.h"

#include <algorithm>
#include <cstring>

#include "format/little_endian.h"

namespace {

const size_t kRingSize = 4096;
const size_t kRingMask = kRingSize - 1;
const size_t kRingStart = kRingSize - 16;
const unsigned char kBlank = 0x20;
const unsigned char kMagic[kSzddMagicSize] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};

// Tuning of the match finder:
// - The farthest a match reaches back. 4096 would name the write position
//   itself, which a reader that copies a match in one piece gets wrong; leaving
//   that one distance out costs nothing measurable.
const size_t kMaxDistance = kRingSize - 1;
// - Blanks before the input in the flat model (see the top of the file).
const size_t kPrefix = kSzddMaxMatch;
// - Zero bytes after the input: lengths are compared 8 bytes at a time, and the
//   hashes read 4 bytes at any position.
const size_t kPadding = 32;
// - The longest matches come from binary trees of the window's strings, one
//   tree per hash of the first 4 bytes. The trees find the longest match
//   exactly; 2^14 roots (64 KiB) keep them small and in the cache.
const int kTreeHashBits = 14;
// - A match of exactly 3 bytes (no 4-byte match anywhere in the window) comes
//   from the latest position with the same 3-byte hash. 2^16 heads make
//   collisions rare enough to lose under 0.01% of the size; 2^14 lose 0.1%.
const int kTripleHashBits = 16;
// - Nodes visited per position at most. The trees rarely go deeper than 10;
//   the bound only stops pathological inputs.
const int kTreeDepth = 64;

// Fixed costs in bits: the item and its control bit.
const uint64_t kLiteralCost = 9;
const uint64_t kMatchCost = 17;

// Tables hold positions truncated to 32 bits, starting out as one far from the
// first positions. Nothing read from them is trusted: a candidate is used only
// when it lies 1..kMaxDistance back and inside the buffer, and its length is
// measured on the bytes, so a stale entry costs a match, never correctness.
const uint32_t kFar = 0x80000000u;

inline uint32_t Hash4(const unsigned char* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return (v * 2654435761u) >> (32 - kTreeHashBits);
}

inline uint32_t Hash3(const unsigned char* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16;
    return (v * 2654435761u) >> (32 - kTripleHashBits);
}

// Length of the common prefix of a and b, up to limit (at most kSzddMaxMatch).
// Reads up to 24 bytes from each: the buffer's padding covers that.
inline size_t MatchLength(const unsigned char* a, const unsigned char* b, size_t limit) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (size_t n = 0; n < limit; n += 8) {
        uint64_t x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        if (x != y) {
            return std::min(limit, n + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8));
        }
    }
    return limit;
#else
    size_t n = 0;
    while (n < limit && a[n] == b[n]) {
        ++n;
    }
    return n;
#endif
}

// Pass 1: the longest match at every input position (length 0 when under
// kSzddMinMatch) and how far back it lies, over buf = kPrefix blanks + input.
//
// Each tree is ordered by the strings (up to maxMatch bytes) at its positions,
// newest at the root, so a node is always newer than its children and a node
// out of the window cuts off its whole subtree. Inserting a position walks down
// from the root and splits the tree into the strings below and above it; the
// longest match is on that path (the neighbours of the new string in order). A
// node whose string equals the new one is replaced by it.
class MatchFinder {
  public:
    MatchFinder(const unsigned char* buf, size_t end, size_t maxMatch)
        : buf_(buf), end_(end), maxMatch_(maxMatch), roots_(size_t(1) << kTreeHashBits, kFar),
          triples_(size_t(1) << kTripleHashBits, kFar), nodes_(2 * kRingSize, kFar) {}

    // Inserts position at (in order, from 0) and returns its longest match.
    size_t Insert(size_t at, size_t* distance) {
        const unsigned char* s = buf_ + at;
        const uint32_t here = static_cast<uint32_t>(at);
        // A usable candidate lies back bytes back: 1 <= back <= reach.
        const uint32_t reach = static_cast<uint32_t>(std::min(at, kMaxDistance));
        size_t limit = std::min(maxMatch_, end_ - at);
        uint32_t* tripleHead = &triples_[Hash3(s)];
        uint32_t triple = *tripleHead;
        *tripleHead = here;
        uint32_t* root = &roots_[Hash4(s)];
        uint32_t node = *root;
        *root = here;

        // Where the next node below (above) the new string hangs, and how many
        // leading bytes every string on that side shares with it.
        uint32_t* below = &nodes_[2 * (at & kRingMask)];
        uint32_t* above = below + 1;
        size_t belowLength = 0, aboveLength = 0;
        size_t best = 0, bestDistance = 0;
        for (int depth = kTreeDepth;; --depth) {
            uint32_t back = here - node;
            if (back - 1 >= reach || depth == 0) {
                *below = *above = kFar;
                break;
            }
            const unsigned char* from = s - back;
            uint32_t* children = &nodes_[2 * (node & kRingMask)];
            size_t length = std::min(belowLength, aboveLength);
            length += MatchLength(from + length, s + length, limit - length);
            if (length > best) {
                best = length;
                bestDistance = back;
            }
            if (length == limit) {
                *below = children[0];
                *above = children[1];
                break;
            }
            if (from[length] < s[length]) {
                *below = node;
                below = &children[1];
                node = *below;
                belowLength = length;
            } else {
                *above = node;
                above = &children[0];
                node = *above;
                aboveLength = length;
            }
        }
        uint32_t back = here - triple;
        if (best < static_cast<size_t>(kSzddMinMatch) && back - 1 < reach &&
            limit >= static_cast<size_t>(kSzddMinMatch)) {
            const unsigned char* from = s - back;
            if (from[0] == s[0] && from[1] == s[1] && from[2] == s[2]) {
                best = kSzddMinMatch;
                bestDistance = back;
            }
        }
        if (best < static_cast<size_t>(kSzddMinMatch)) {
            return 0;
        }
        *distance = bestDistance;
        return best;
    }

  private:
    const unsigned char* buf_;
    size_t end_;
    size_t maxMatch_;
    std::vector<uint32_t> roots_;   // per 4-byte hash, the newest position (a tree's root)
    std::vector<uint32_t> triples_; // per 3-byte hash, the newest position
    std::vector<uint32_t> nodes_;   // per window position, its two children
};

// buf holds `before` bytes the input may match back into (the blanks, or the
// input before a piece) and then the size bytes to find matches for.
void FindMatches(const unsigned char* buf, size_t before, size_t size, size_t maxMatch,
                 uint8_t* lengths, uint16_t* distances) {
    MatchFinder finder(buf, before + size, maxMatch);
    size_t distance = 0;
    for (size_t at = 0; at < before; ++at) {
        finder.Insert(at, &distance);
    }
    for (size_t i = 0; i < size; ++i) {
        size_t length = finder.Insert(before + i, &distance);
        lengths[i] = static_cast<uint8_t>(length);
        distances[i] = static_cast<uint16_t>(length ? distance : 0);
    }
}

// Pass 2: replaces every lengths[i] by the item the cheapest parse takes at i
// (0 a literal, else a match of that length at distances[i]). Costs are kept for
// the next kSzddMaxMatch positions only.
void ChooseItems(size_t size, uint8_t* lengths) {
    const size_t kCostRing = 32;
    static_assert(kCostRing > static_cast<size_t>(kSzddMaxMatch), "cost ring too short");
    uint64_t cost[kCostRing];
    cost[size % kCostRing] = 0;
    for (size_t i = size; i-- > 0;) {
        uint64_t best = kLiteralCost + cost[(i + 1) % kCostRing];
        uint8_t choice = 0;
        // Ties go to the longer match: the same size, fewer items to decode.
        for (size_t length = kSzddMinMatch; length <= lengths[i]; ++length) {
            uint64_t viaMatch = kMatchCost + cost[(i + length) % kCostRing];
            if (viaMatch <= best) {
                best = viaMatch;
                choice = static_cast<uint8_t>(length);
            }
        }
        cost[i % kCostRing] = best;
        lengths[i] = choice;
    }
}

bool FitsSizeField(uint64_t size) {
    return size <= 0xFFFFFFFFu;
}

} // namespace

std::vector<unsigned char> SzddCompress(const unsigned char* data, size_t size,
                                        const SzddCompressOptions& options) {
    // The header holds a 32-bit size, and the working buffer adds a prefix and
    // padding: refuse what either cannot take (on a 32-bit build the sum would wrap).
    if (!FitsSizeField(size) || size > SIZE_MAX - kPrefix - kPadding) {
        return {};
    }
    size_t maxMatch =
        static_cast<size_t>(std::clamp(options.maxMatch, kSzddMinMatch, kSzddMaxMatch));

    std::vector<unsigned char> buf(kPrefix + size + kPadding, 0);
    memset(buf.data(), kBlank, kPrefix);
    if (size > 0) {
        memcpy(buf.data() + kPrefix, data, size);
    }
    std::vector<uint8_t> lengths(size);
    std::vector<uint16_t> distances(size);
    FindMatches(buf.data(), kPrefix, size, maxMatch, lengths.data(), distances.data());
    ChooseItems(size, lengths.data());

    std::vector<unsigned char> out;
    out.reserve(kSzddHeaderSize + size + size / 8 + 1);
    out.insert(out.end(), kMagic, kMagic + kSzddMagicSize);
    out.push_back(kSzddModeA);
    out.push_back(options.missingChar);
    AppendLittleEndian32(&out, static_cast<uint32_t>(size));
    size_t i = 0;
    while (i < size) {
        size_t controlAt = out.size();
        unsigned control = 0;
        out.push_back(0);
        for (int item = 0; item < 8 && i < size; ++item) {
            size_t length = lengths[i];
            if (length == 0) {
                control |= 1u << item;
                out.push_back(data[i]);
                ++i;
                continue;
            }
            // The ring position of the source; i - distance may lie before the
            // input, in the blanks, so add a whole ring before masking.
            size_t position = (kRingStart + kRingSize + i - distances[i]) & kRingMask;
            out.push_back(static_cast<unsigned char>(position & 0xFF));
            out.push_back(
                static_cast<unsigned char>((position >> 4 & 0xF0) | (length - kSzddMinMatch)));
            i += length;
        }
        out[controlAt] = static_cast<unsigned char>(control);
    }
    return out;
}

bool SzddCompressPieces(uint64_t size, SzddRead read, SzddWrite write, void* context, size_t piece,
                        const SzddCompressOptions& options) {
    if (!FitsSizeField(size)) {
        return false;
    }
    piece = std::max(piece, kRingSize);
    size_t maxMatch =
        static_cast<size_t>(std::clamp(options.maxMatch, kSzddMinMatch, kSzddMaxMatch));
    std::vector<unsigned char> out;
    out.insert(out.end(), kMagic, kMagic + kSzddMagicSize);
    out.push_back(kSzddModeA);
    out.push_back(options.missingChar);
    AppendLittleEndian32(&out, static_cast<uint32_t>(size));
    // The input before a piece that its matches may reach: the blanks for the
    // first, the last kMaxDistance input bytes for the others.
    const size_t kContext = kMaxDistance;
    std::vector<unsigned char> buf(kContext + piece + kPadding);
    std::vector<uint8_t> lengths(piece);
    std::vector<uint16_t> distances(piece);
    // The group being written: where its control byte is, the byte so far and
    // its items so far. A group runs on from one piece into the next.
    size_t controlAt = 0;
    unsigned control = 0;
    int items = 8;
    bool open = false;
    size_t previousEnd = 0; // where the last piece ended in buf
    for (uint64_t start = 0; start < size; start += piece) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(piece, size - start));
        size_t before = start == 0 ? kPrefix : kContext;
        unsigned char* data = buf.data() + before;
        if (start == 0) {
            memset(buf.data(), kBlank, kPrefix);
        } else {
            memmove(buf.data(), buf.data() + previousEnd - kContext, kContext);
        }
        if (!read(context, start, data, n)) {
            return false;
        }
        memset(data + n, 0, kPadding);
        FindMatches(buf.data(), before, n, maxMatch, lengths.data(), distances.data());
        ChooseItems(n, lengths.data());
        size_t i = 0;
        while (i < n) {
            if (items == 8) {
                if (open) {
                    out[controlAt] = static_cast<unsigned char>(control);
                }
                // Whole groups go out before the next one starts.
                if (out.size() >= (1 << 16)) {
                    if (!write(context, out.data(), out.size())) {
                        return false;
                    }
                    out.clear();
                }
                controlAt = out.size();
                control = 0;
                items = 0;
                open = true;
                out.push_back(0);
            }
            size_t length = lengths[i];
            if (length == 0) {
                control |= 1u << items;
                out.push_back(data[i]);
                ++i;
            } else {
                size_t at = static_cast<size_t>(start + i);
                size_t position = (kRingStart + kRingSize + at - distances[i]) & kRingMask;
                out.push_back(static_cast<unsigned char>(position & 0xFF));
                out.push_back(
                    static_cast<unsigned char>((position >> 4 & 0xF0) | (length - kSzddMinMatch)));
                i += length;
            }
            ++items;
        }
        previousEnd = before + n;
    }
    if (open) {
        out[controlAt] = static_cast<unsigned char>(control);
    }
    return out.empty() || write(context, out.data(), out.size());
}
