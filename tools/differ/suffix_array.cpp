// Suffix sorting by induced sorting (SA-IS): classify every suffix as S (smaller
// than the next suffix) or L (larger); sort the leftmost-S (LMS) substrings by
// two induction passes; name them, and if two names coincide sort the string of
// names recursively; then one more pair of induction passes from the sorted LMS
// suffixes sorts everything. A virtual sentinel, smaller than every character,
// ends each string.
#include "tools/differ/suffix_array.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace {

const int32_t kEmpty = -1;

// First and one-past-last index of every character's bucket.
void BucketBounds(const std::vector<int32_t>& counts, std::vector<int32_t>* bounds, bool ends) {
    int32_t sum = 0;
    for (size_t c = 0; c < counts.size(); ++c) {
        sum += counts[c];
        (*bounds)[c] = ends ? sum : sum - counts[c];
    }
}

// From sa holding some LMS suffixes at their buckets' ends (everything else
// kEmpty), places all L suffixes front to back, then all S suffixes back to
// front. scratch holds one entry per character.
template <typename Char>
void Induce(const Char* s, int32_t n, const std::vector<uint8_t>& isS,
            const std::vector<int32_t>& counts, std::vector<int32_t>* scratch, int32_t* sa) {
    std::vector<int32_t>& bound = *scratch;
    BucketBounds(counts, &bound, false);
    // The sentinel sorts first, and the suffix before it is L.
    sa[bound[s[n - 1]]++] = n - 1;
    for (int32_t i = 0; i < n; ++i) {
        int32_t j = sa[i] - 1;
        if (j >= 0 && !isS[j]) {
            sa[bound[s[j]]++] = j;
        }
    }
    BucketBounds(counts, &bound, true);
    for (int32_t i = n; i-- > 0;) {
        int32_t j = sa[i] - 1;
        if (j >= 0 && isS[j]) {
            sa[--bound[s[j]]] = j;
        }
    }
}

template <typename Char>
void Sais(const Char* s, int32_t n, int32_t alphabet, int32_t* sa) {
    if (n == 1) {
        sa[0] = 0;
    }
    if (n <= 1) {
        return;
    }
    // isS[n] stands for the sentinel.
    std::vector<uint8_t> isS(static_cast<size_t>(n) + 1);
    isS[n] = 1;
    isS[n - 1] = 0;
    for (int32_t i = n - 1; i-- > 0;) {
        isS[i] = s[i] < s[i + 1] || (s[i] == s[i + 1] && isS[i + 1]);
    }
    auto isLms = [&](int32_t i) { return i > 0 && isS[i] && !isS[i - 1]; };

    std::vector<int32_t> counts(static_cast<size_t>(alphabet), 0);
    for (int32_t i = 0; i < n; ++i) {
        ++counts[s[i]];
    }
    std::vector<int32_t> bound(counts.size());

    // Sort the LMS substrings: seed their buckets' ends in text order, induce.
    std::fill(sa, sa + n, kEmpty);
    BucketBounds(counts, &bound, true);
    for (int32_t i = 1; i < n; ++i) {
        if (isLms(i)) {
            sa[--bound[s[i]]] = i;
        }
    }
    Induce(s, n, isS, counts, &bound, sa);

    // Gather them in sorted order at the front and name them: equal LMS
    // substrings (same characters and types up to the next LMS position) share
    // a name. No two LMS positions are adjacent, so i / 2 keys them uniquely in
    // sa[m, n).
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (isLms(sa[i])) {
            sa[m++] = sa[i];
        }
    }
    assert(m <= n / 2);
    std::fill(sa + m, sa + n, kEmpty);
    int32_t names = 0;
    int32_t previous = kEmpty;
    for (int32_t k = 0; k < m; ++k) {
        int32_t at = sa[k];
        bool same = previous != kEmpty;
        for (int32_t d = 0; same; ++d) {
            // Only the last LMS substring reaches the sentinel, so it equals no other.
            if (at + d == n || previous + d == n || s[at + d] != s[previous + d] ||
                isS[at + d] != isS[previous + d]) {
                same = false;
            } else if (d > 0 && isLms(at + d)) {
                break; // both end here: types equal, so both are LMS
            }
        }
        if (!same) {
            ++names;
        }
        previous = at;
        sa[m + at / 2] = names - 1;
    }

    // The names in text order, packed at the end of sa; sort that string.
    int32_t* reduced = sa + n - m;
    for (int32_t i = n, j = n; i-- > m;) {
        if (sa[i] != kEmpty) {
            sa[--j] = sa[i];
        }
    }
    if (names < m) {
        // Output sa[0, m) and input sa[n - m, n) do not overlap (m <= n / 2).
        Sais(reduced, m, names, sa);
    } else {
        for (int32_t k = 0; k < m; ++k) {
            sa[reduced[k]] = k;
        }
    }

    // Map the sorted reduced suffixes back to LMS positions.
    for (int32_t i = 1, j = 0; i < n; ++i) {
        if (isLms(i)) {
            reduced[j++] = i;
        }
    }
    for (int32_t k = 0; k < m; ++k) {
        sa[k] = reduced[sa[k]];
    }
    std::fill(sa + m, sa + n, kEmpty);
    // Seed the sorted LMS suffixes at their buckets' ends, last first: each goes
    // to an index at or after its own, so nothing unread is overwritten.
    BucketBounds(counts, &bound, true);
    for (int32_t k = m; k-- > 0;) {
        int32_t at = sa[k];
        sa[k] = kEmpty;
        sa[--bound[s[at]]] = at;
    }
    Induce(s, n, isS, counts, &bound, sa);
}

// Longest-match search tuning: the two-byte prefix table narrows each search
// to the suffixes that share the query's first two bytes (256 KiB of table).
const size_t kPrefixCount = 1 << 16;

inline size_t PrefixOf(const unsigned char* bytes) {
    return static_cast<size_t>(bytes[0]) << 8 | bytes[1];
}

} // namespace

std::vector<int32_t> BuildSuffixArray(const unsigned char* data, size_t size) {
    if (size > kSuffixArrayMaxSize) {
        throw std::length_error("the suffix array indexes at most 2 GiB - 1 bytes");
    }
    std::vector<int32_t> sa(size);
    Sais(data, static_cast<int32_t>(size), 256, sa.data());
    return sa;
}

SuffixMatcher::SuffixMatcher(const unsigned char* data, size_t size)
    : data_(data), size_(size), sa_(BuildSuffixArray(data, size)),
      firstWithPrefix_(kPrefixCount + 1) {
    // One pass over the sorted suffixes: the prefixes only go up.
    size_t prefix = 0;
    for (size_t i = 0; i < size; ++i) {
        size_t at = static_cast<size_t>(sa_[i]);
        size_t p = at + 1 < size ? PrefixOf(data + at) : static_cast<size_t>(data[at]) << 8;
        while (prefix <= p) {
            firstWithPrefix_[prefix++] = static_cast<uint32_t>(i);
        }
    }
    while (prefix <= kPrefixCount) {
        firstWithPrefix_[prefix++] = static_cast<uint32_t>(size);
    }
}

size_t SuffixMatcher::CommonPrefix(const unsigned char* query, size_t size, size_t index,
                                   size_t skip) const {
    const unsigned char* suffix = data_ + sa_[index];
    size_t limit = std::min(size, size_ - static_cast<size_t>(sa_[index]));
    size_t n = skip;
    while (n < limit && suffix[n] == query[n]) {
        ++n;
    }
    return n;
}

SuffixMatch SuffixMatcher::Longest(const unsigned char* query, size_t size) const {
    if (size == 0 || size_ == 0) {
        return {0, 0};
    }
    // The range of suffixes to search; all of them share `known` bytes with
    // the query.
    size_t lo = 0, hi = size_, known = 0;
    if (size >= 2) {
        size_t p = PrefixOf(query);
        if (firstWithPrefix_[p] < firstWithPrefix_[p + 1]) {
            lo = firstWithPrefix_[p];
            hi = firstWithPrefix_[p + 1];
            // The range may start with the one-byte suffix, which shares one byte.
            known = 1;
        }
    }
    // Binary search for where the query would sort, keeping how much it shares
    // with the suffixes at both ends of [lo, hi - 1]: every suffix in between
    // shares at least the smaller of the two.
    size_t last = hi - 1;
    size_t loCommon = CommonPrefix(query, size, lo, known);
    if (loCommon == size) {
        return {static_cast<size_t>(sa_[lo]), size};
    }
    size_t hiCommon = CommonPrefix(query, size, last, known);
    while (last - lo > 1) {
        size_t mid = lo + (last - lo) / 2;
        size_t common = CommonPrefix(query, size, mid, std::min(loCommon, hiCommon));
        if (common == size) {
            return {static_cast<size_t>(sa_[mid]), size};
        }
        size_t at = static_cast<size_t>(sa_[mid]);
        // The suffix sorts before the query when it ends first or its next byte is smaller.
        if (at + common == size_ || data_[at + common] < query[common]) {
            lo = mid;
            loCommon = common;
        } else {
            last = mid;
            hiCommon = common;
        }
    }
    if (hiCommon > loCommon) {
        return {static_cast<size_t>(sa_[last]), hiCommon};
    }
    return {static_cast<size_t>(sa_[lo]), loCommon};
}
