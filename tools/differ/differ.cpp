// The patch generator, in three steps:
//
// 1. Alignment. The new file is scanned front to back for long matches in the
//    old file (suffix array search). An alignment maps new position k to old
//    position k + delta. The scan keeps the current alignment until a match
//    found explains the bytes ahead (the match and a lookahead window after
//    it) better by a margin, so a region that is equal but for a changed byte
//    every few bytes (relocated addresses) stays in one alignment. On a switch
//    the old alignment is extended forward and the new one backward, byte by
//    byte, and the boundary goes where the sum of both scores is highest; what
//    neither explains is left as literal bytes. The result is a list of
//    segments (new range, delta) with literal gaps between them.
// 2. Encoding of each segment. Every byte that differs from the old byte under
//    the alignment costs a run (2 bytes for a gap of up to 127); a cluster of
//    differences may be cheaper as literal bytes in a block (17 bytes and one
//    per byte). A dynamic program over the differences picks the cheapest mix,
//    including literal stretches at either end of the segment that join the
//    blocks around it.
// 3. Assembly. The choices become commands. Blocks copy nothing: the equal
//    bytes before a block end with a run whose substitute is the old byte
//    itself, and the block's copy fields stay zero. Such a header compresses
//    to about 40 bits against 70 with the copy fields filled, which more than
//    pays for the run.
//
// Costs are bits after SZDD compression, estimated as 9 per byte (an LZSS
// literal with its flag bit); see bench/README.md, "Patch generator", for how
// the constants below were measured.
#include "tools/differ/differ.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "format/byte_sum.h"
#include "tools/differ/patch_writer.h"
#include "tools/differ/suffix_array.h"

const size_t kMaxDiffFileSize = kSuffixArrayMaxSize;

namespace {

// Tuning, measured on pairs of executables and libraries (bench/diff_peers.sh);
// the results are flat within a few per cent around these values.
// - The shortest match that may start a new alignment; the seed filter hashes
//   windows of this many bytes.
const size_t kSeedLength = 8;
// - How many more bytes a new alignment must explain than the current one, in
//   some stretch from the match's start, to take over: a switch costs a block.
const int64_t kSwitchMargin = 12;
// - How far past the match the two alignments are compared. Comparing over the
//   match alone misses alignments that are better over a whole table or
//   function (5 % bigger patches of libcrypto); 128 to 512 bytes do the same.
const size_t kLookahead = 256;
// - Estimated compressed cost of a literal byte, a byte of a run and a block.
//   A header alone compresses to less, but a block also brings the run that
//   ends the equal bytes before it and often a second block to come back;
//   other values, from half to double, make patches up to 2.5 % bigger.
const int64_t kLiteralBits = 9;
const int64_t kRunByteBits = 9;
const int64_t kBlockBits = 17 * 9;
// - A block's bytes in the alignment score (one per byte explained).
const int64_t kEndOfFileBonus = 17;

int64_t RunBits(size_t n) {
    return static_cast<int64_t>(RunSize(n)) * kRunByteBits;
}

// A bitmap of the hashes of every kSeedLength-byte window of the old file: a
// position of the new file whose window is not in it starts no match of
// kSeedLength bytes and needs no search. 16 bits per old byte keep false hits
// near 6 %.
class SeedFilter {
  public:
    SeedFilter(const unsigned char* data, size_t size) {
        int bits = 10;
        while ((size_t(1) << bits) < size * 16) {
            ++bits;
        }
        shift_ = 64 - bits;
        words_.assign((size_t(1) << bits) / 64, 0);
        for (size_t i = 0; i + kSeedLength <= size; ++i) {
            uint64_t h = Hash(data + i);
            words_[h / 64] |= uint64_t(1) << (h % 64);
        }
    }

    bool MayContain(const unsigned char* window) const {
        uint64_t h = Hash(window);
        return (words_[h / 64] >> (h % 64) & 1) != 0;
    }

  private:
    uint64_t Hash(const unsigned char* window) const {
        static_assert(kSeedLength == 8, "the hash reads one 64-bit word");
        uint64_t v;
        memcpy(&v, window, sizeof v);
        return (v * 0x9E3779B97F4A7C15ull) >> shift_;
    }

    int shift_;
    std::vector<uint64_t> words_;
};

// New bytes [start, end) come from the old file at start + delta onwards,
// except where they differ. Every old position start + delta .. end - 1 + delta
// lies inside the old file.
struct Segment {
    size_t start;
    size_t end;
    int64_t delta;
};

class Aligner {
  public:
    Aligner(const unsigned char* old, size_t oldSize, const unsigned char* newData, size_t newSize)
        : old_(old), oldSize_(oldSize), new_(newData), newSize_(newSize) {}

    std::vector<Segment> Run();

  private:
    // True when new byte k equals the old byte under delta (false outside the
    // old file).
    bool Equal(size_t k, int64_t delta) const {
        int64_t at = static_cast<int64_t>(k) + delta;
        return at >= 0 && at < static_cast<int64_t>(oldSize_) && old_[at] == new_[k];
    }
    int Score(size_t k, int64_t delta) const {
        return Equal(k, delta) ? 1 : -1;
    }
    // True when delta explains the bytes from scan on better than the current
    // alignment by the margin, over some stretch of the window; false as soon
    // as the current one leads by the margin instead.
    bool Beats(int64_t delta, size_t scan, size_t window) const;
    // Ends the current alignment and starts the one of delta, whose match
    // begins at seed.
    void Switch(size_t seed, int64_t delta);
    // The end in [start_, limit] that gives the current alignment's prefix its
    // best score, never reaching past the old file.
    size_t ForwardEnd(size_t limit) const;

    const unsigned char* old_;
    size_t oldSize_;
    const unsigned char* new_;
    size_t newSize_;
    // The current alignment, where it starts, and where its match was found (a
    // later alignment extends backward no further, which keeps the scan linear).
    // At first the one that maps the files' starts onto each other.
    int64_t delta_ = 0;
    size_t start_ = 0;
    size_t seed_ = 0;
    std::vector<Segment> segments_;
};

bool Aligner::Beats(int64_t delta, size_t scan, size_t window) const {
    int64_t lead = 0;
    for (size_t k = scan; k < scan + window; ++k) {
        lead += static_cast<int>(Equal(k, delta)) - static_cast<int>(Equal(k, delta_));
        if (lead >= kSwitchMargin) {
            return true;
        }
        if (lead <= -kSwitchMargin) {
            return false;
        }
    }
    return false;
}

size_t Aligner::ForwardEnd(size_t limit) const {
    int64_t room = static_cast<int64_t>(oldSize_) - delta_ - static_cast<int64_t>(start_);
    limit = std::min(limit, start_ + static_cast<size_t>(std::max<int64_t>(room, 0)));
    int64_t score = 0, best = 0;
    size_t end = start_;
    for (size_t k = start_; k < limit; ++k) {
        score += Score(k, delta_);
        if (score > best) {
            best = score;
            end = k + 1;
        }
    }
    return end;
}

void Aligner::Switch(size_t seed, int64_t delta) {
    size_t end = ForwardEnd(seed);
    // The new alignment's start in [seed_, seed] with the best score, never
    // before the old file's start.
    int64_t score = 0, best = 0;
    size_t begin = seed;
    for (size_t k = seed; k > seed_ && static_cast<int64_t>(k) - 1 + delta >= 0; --k) {
        score += Score(k - 1, delta);
        if (score > best) {
            best = score;
            begin = k - 1;
        }
    }
    assert(begin >= start_);
    if (begin < end) {
        // Both claim [begin, end): split it where the old alignment's score on
        // the left plus the new one's on the right is highest.
        int64_t gain = 0, bestGain = 0;
        size_t split = begin;
        for (size_t k = begin; k < end; ++k) {
            gain += Score(k, delta_) - Score(k, delta);
            if (gain > bestGain) {
                bestGain = gain;
                split = k + 1;
            }
        }
        begin = end = split;
    }
    if (end > start_) {
        segments_.push_back({start_, end, delta_});
    }
    delta_ = delta;
    start_ = begin;
    seed_ = seed;
}

std::vector<Segment> Aligner::Run() {
    if (oldSize_ == 0 || newSize_ == 0) {
        return {};
    }
    SuffixMatcher matcher(old_, oldSize_);
    SeedFilter filter(old_, oldSize_);
    size_t scan = 0;
    while (scan + kSeedLength <= newSize_) {
        if (!filter.MayContain(new_ + scan)) {
            ++scan;
            continue;
        }
        SuffixMatch match = matcher.Longest(new_ + scan, newSize_ - scan);
        if (match.length < kSeedLength) {
            ++scan;
            continue;
        }
        int64_t delta = static_cast<int64_t>(match.position) - static_cast<int64_t>(scan);
        if (delta == delta_) {
            scan += match.length;
            continue;
        }
        size_t window = std::min(std::max(match.length, kLookahead), newSize_ - scan);
        if (Beats(delta, scan, window)) {
            Switch(scan, delta);
            scan += match.length;
            continue;
        }
        // The current alignment holds: go on after its equal bytes here.
        size_t equal = 0;
        while (equal < match.length && Equal(scan + equal, delta_)) {
            ++equal;
        }
        scan += std::max<size_t>(equal, 1);
    }
    // Bytes left after the last alignment need a block of their own, so reaching
    // the end of the file is worth a block's bytes to its score.
    size_t end = ForwardEnd(newSize_);
    int64_t room = static_cast<int64_t>(oldSize_) - delta_ - static_cast<int64_t>(start_);
    if (room >= static_cast<int64_t>(newSize_ - start_)) {
        int64_t rest = kEndOfFileBonus;
        for (size_t k = end; k < newSize_; ++k) {
            rest += Score(k, delta_);
        }
        if (rest > 0) {
            end = newSize_;
        }
    }
    if (end > start_) {
        segments_.push_back({start_, end, delta_});
    }
    return std::move(segments_);
}

// Turns a stream of "the next n new bytes equal the old ones at the cursor",
// "substitute a byte", "literal bytes" and "move the cursor" into commands.
// Positions are those of the pieces of the files in hand (SetPieces): the
// whole files, or a segment's old bytes and a stretch of the new file.
class Assembler {
  public:
    // literalLimit: literal bytes waiting for their block are written out in
    // a block that leaves the cursor where it is once they reach this many
    // (0: never), so that a stretch's worth of new bytes is never held twice.
    explicit Assembler(size_t literalLimit = 0) : literalLimit_(literalLimit) {}

    // The old bytes from oldBase and the new ones from newBase in hand.
    void SetPieces(const unsigned char* old, uint64_t oldBase, const unsigned char* newData) {
        old_ = old;
        oldBase_ = oldBase;
        new_ = newData;
    }
    // The next n new bytes equal the old bytes at the cursor.
    void Copy(size_t n) {
        assert(literal_.empty());
        if (n != 0) {
            lastCopied_ = old_[cursor_ + copyLength_ + n - 1 - oldBase_];
        }
        copyLength_ += n;
    }
    // The next new byte is b, in place of the old byte after the copied ones.
    void Substitute(unsigned char b) {
        assert(literal_.empty());
        writer_.Run(static_cast<uint32_t>(copyLength_), b);
        cursor_ += copyLength_ + 1;
        copyLength_ = 0;
    }
    // The new bytes [from, from + n) as they are; a MoveTo must follow before
    // the next Copy or Substitute.
    void Literal(size_t from, size_t n) {
        EndCopy();
        literal_.insert(literal_.end(), new_ + from, new_ + from + n);
        if (literalLimit_ != 0 && literal_.size() >= literalLimit_) {
            WriteBlock(cursor_);
        }
    }
    // True when moving the cursor to position takes a block: literal bytes
    // wait for one, or the cursor is elsewhere.
    bool MoveNeedsBlock(size_t position) const {
        return !literal_.empty() || cursor_ + copyLength_ != oldBase_ + position;
    }
    void MoveTo(size_t position) {
        if (MoveNeedsBlock(position)) {
            EndCopy();
            WriteBlock(oldBase_ + position);
            cursor_ = oldBase_ + position;
        }
    }
    // The commands written since the last call (the patch piece by piece).
    std::vector<unsigned char> TakeBody() {
        return writer_.TakeBody();
    }
    std::vector<unsigned char> Finish(uint32_t newSum) {
        EndCopy();
        if (!literal_.empty()) {
            WriteBlock(0);
        }
        return writer_.Finish(newSum);
    }

  private:
    // Writes pending equal bytes as a run whose substitute is the last of them
    // (the old byte itself).
    void EndCopy() {
        if (copyLength_ != 0) {
            writer_.Run(static_cast<uint32_t>(copyLength_ - 1), lastCopied_);
            cursor_ += copyLength_;
            copyLength_ = 0;
        }
    }
    void WriteBlock(uint64_t next) {
        writer_.Block(0, 0, literal_.data(), static_cast<uint32_t>(literal_.size()),
                      static_cast<uint32_t>(next));
        literal_.clear();
    }

    size_t literalLimit_;
    const unsigned char* old_ = nullptr;
    uint64_t oldBase_ = 0;
    const unsigned char* new_ = nullptr;
    PatchWriter writer_;
    uint64_t cursor_ = 0;
    size_t copyLength_ = 0;
    // The old byte the pending equal bytes end with: its piece of the old file
    // may be gone when they are written.
    unsigned char lastCopied_ = 0;
    std::vector<unsigned char> literal_;
};

// How many of the first n bytes of a and b are equal.
size_t EqualPrefix(const unsigned char* a, const unsigned char* b, size_t n) {
    size_t i = 0;
    while (i + 8 <= n) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y) {
            break;
        }
        i += 8;
    }
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// The cost of n equal bytes that end before a block: a run, or literal bytes
// that join the block's.
int64_t StretchBits(size_t n) {
    return n == 0 ? 0 : std::min(RunBits(n - 1), static_cast<int64_t>(n) * kLiteralBits);
}

bool StretchAsLiteral(size_t n) {
    return n != 0 && static_cast<int64_t>(n) * kLiteralBits < RunBits(n - 1);
}

// How the dynamic program reached a difference: a run, the last of an island of
// literal bytes inside the segment, or the last of a literal stretch from the
// segment's start.
enum Step : uint8_t { kByRun, kByIsland, kByLeadingLiteral };

// Writes a segment: its differences as runs or literal islands, whichever mix
// costs least, or the whole segment as literal bytes when that is cheaper.
void EncodeSegment(const unsigned char* old, const unsigned char* newData, const Segment& segment,
                   bool endsFile, Assembler* out) {
    const size_t s = segment.start, f = segment.end;
    const int64_t d = segment.delta;
    auto oldAt = [d](size_t k) { return static_cast<size_t>(static_cast<int64_t>(k) + d); };
    std::vector<uint32_t> diff;
    for (size_t k = s; k < f; ++k) {
        k += EqualPrefix(old + oldAt(k), newData + k, f - k);
        if (k < f) {
            diff.push_back(static_cast<uint32_t>(k));
        }
    }
    const size_t count = diff.size();
    // The position after the first i differences.
    auto after = [&](size_t i) -> size_t { return i == 0 ? s : diff[i - 1] + size_t(1); };
    // The equal bytes before difference h (from the one before it).
    auto before = [&](size_t h) -> size_t { return diff[h] - after(h); };
    const bool blockBefore = out->MoveNeedsBlock(oldAt(s));
    // Anything after the segment starts with a block (literal bytes or a move).
    const bool blockAfter = !endsFile;
    const int64_t lit = kLiteralBits;

    // cost[i]: the cheapest way to write [s, diff[i - 1]] with the cursor just
    // after it, not counting the block that moves the cursor to the segment;
    // step[i] and from[i] say how (an island covers differences from[i] to i - 1).
    std::vector<int64_t> cost(count + 1);
    std::vector<Step> step(count + 1);
    std::vector<uint32_t> from(count + 1);
    cost[0] = 0;
    // The smallest cost[h] + StretchBits(before(h)) - diff[h] * lit: where the
    // cheapest island ending at the current difference starts.
    int64_t islandBase = 0;
    size_t islandFrom = 0;
    for (size_t i = 1; i <= count; ++i) {
        size_t at = diff[i - 1];
        int64_t base = cost[i - 1] + StretchBits(before(i - 1)) - static_cast<int64_t>(at) * lit;
        if (i == 1 || base < islandBase) {
            islandBase = base;
            islandFrom = i - 1;
        }
        cost[i] = cost[i - 1] + RunBits(before(i - 1));
        step[i] = kByRun;
        int64_t viaIsland = islandBase + kBlockBits + static_cast<int64_t>(at + 1) * lit;
        if (viaIsland < cost[i]) {
            cost[i] = viaIsland;
            step[i] = kByIsland;
            from[i] = static_cast<uint32_t>(islandFrom);
        }
        // Joins the literal bytes of the block before, or needs its own.
        int64_t leading = (blockBefore ? 0 : kBlockBits) + static_cast<int64_t>(at + 1 - s) * lit;
        if (leading < cost[i]) {
            cost[i] = leading;
            step[i] = kByLeadingLiteral;
        }
    }
    // The end: the equal tail after the last difference, or literal bytes from
    // some difference h to the end (joining the next block's, or in a block of
    // their own at the end of the file).
    size_t tail = f - after(count);
    int64_t best = cost[count] + (tail == 0    ? 0
                                  : blockAfter ? StretchBits(tail)
                                               : RunBits(tail - 1));
    size_t trailingFrom = count; // none
    for (size_t h = 0; h < count; ++h) {
        int64_t viaTrailing = cost[h] + StretchBits(before(h)) + (blockAfter ? 0 : kBlockBits) +
                              static_cast<int64_t>(f - diff[h]) * lit;
        if (viaTrailing < best) {
            best = viaTrailing;
            trailingFrom = h;
        }
    }
    // Moving the cursor into the segment costs a block that literal bytes in its
    // place would not need: they join the literal bytes of the blocks around it.
    // (A leading literal stretch pays for that block itself.)
    int64_t asSegment = best + (blockBefore ? kBlockBits : 0);
    int64_t asLiteral =
        static_cast<int64_t>(f - s) * lit + (blockBefore || blockAfter ? 0 : kBlockBits);
    if (asLiteral < asSegment) {
        out->Literal(s, f - s);
        return;
    }

    // Walk back from the end, then write front to back.
    std::vector<uint32_t> path; // the i at the end of each step
    for (size_t i = trailingFrom; i > 0;) {
        path.push_back(static_cast<uint32_t>(i));
        i = step[i] == kByRun ? i - 1 : step[i] == kByIsland ? from[i] : 0;
    }
    std::reverse(path.begin(), path.end());
    // Literal bytes from difference h on, after the equal bytes before it.
    auto literalFrom = [&](size_t h, size_t end) {
        size_t equal = before(h);
        if (StretchAsLiteral(equal)) {
            out->Literal(after(h), end - after(h));
        } else {
            out->Copy(equal);
            out->Literal(diff[h], end - diff[h]);
        }
    };
    if (path.empty() || step[path.front()] != kByLeadingLiteral) {
        out->MoveTo(oldAt(s));
    }
    for (uint32_t i : path) {
        size_t at = diff[i - 1];
        switch (step[i]) {
        case kByRun:
            out->Copy(before(i - 1));
            out->Substitute(newData[at]);
            break;
        case kByIsland:
            literalFrom(from[i], at + 1);
            out->MoveTo(oldAt(at + 1));
            break;
        case kByLeadingLiteral:
            out->Literal(s, at + 1 - s);
            out->MoveTo(oldAt(at + 1));
            break;
        }
    }
    if (trailingFrom < count) {
        literalFrom(trailingFrom, f);
    } else if (blockAfter && StretchAsLiteral(tail)) {
        out->Literal(f - tail, tail);
    } else {
        out->Copy(tail);
    }
}

} // namespace

namespace {

// Diffs the whole new file against the whole old file into out.
void DiffWholeFiles(const unsigned char* old, size_t oldSize, const unsigned char* newData,
                    size_t newSize, Assembler* out) {
    Aligner aligner(old, oldSize, newData, newSize);
    std::vector<Segment> segments = aligner.Run();
    size_t written = 0;
    for (const Segment& segment : segments) {
        if (segment.start > written) {
            out->Literal(written, segment.start - written);
        }
        EncodeSegment(old, newData, segment, segment.end == newSize, out);
        written = segment.end;
    }
    if (newSize > written) {
        out->Literal(written, newSize - written);
    }
}

// Bytes of memory per byte of the old file and of the new one when diffed
// whole: the old file, its suffix array (4) with the sort's work (1.5), the
// seed filter (2 to 4); the new file, the patch made from it, the differences
// of a segment.
const uint64_t kWholeOldBytesPerByte = 11;
const uint64_t kWholeNewBytesPerByte = 4;
// Besides those: the program, its libraries' heaps, the prefix table.
const uint64_t kFixedMemory = 8 << 20;

// The large-file path: an index of the old file's blocks, sampled every stride
// bytes, and one scan of the new file that looks every position up until a
// match is found, then follows the match as far as it goes.
//
// - Bytes a block hashes: a match of kBlockLength + stride - 1 bytes or more
//   holds a whole sampled block, so it is found wherever it lies in the old file.
const size_t kBlockLength = 32;
// - The closest sampling; a larger budget buys no more.
const uint32_t kLeastStride = 16;
// - The closest sampling of a file this index takes. Files that take this path
//   are far larger than any executable: data, whose changes are long stretches
//   of new bytes or moves of long blocks, which a block every 64 to 128 bytes
//   finds as well as one every 16. A closer index took four times the memory
//   and most of the time (hashing the old file a block every 16 bytes).
const uint32_t kDenseStride = 64;
// - New bytes in hand at a time: beyond this, longer stretches only cost
//   memory (the stretch, the old bytes of its segments and the patch piece).
const uint64_t kLargestStretch = 16 << 20;
// - A match is followed through differing bytes (kFollowMismatch points lost
//   for each, one won for each equal byte) until it is kFollowDrop points below
//   its best, so sparse changes stay in one match and their encoding is left to
//   EncodeSegment. A lower cost keeps a wrong match too long: a file that
//   resembles another one (two thirds of its bytes equal) held the scan there
//   until the file's own copy was far behind: 2 to 17 times the patch of
//   libraries in a new order (bench/README.md); a higher one gives up on
//   changed addresses (6 made the patch of cmake against ctest 15 % larger).
const int64_t kFollowDrop = 32;
const int64_t kFollowMismatch = 3;
// - Old bytes read at once while following a match: small at first, as most
//   matches a false start finds are short.
const size_t kFirstRead = 4096;
const size_t kLargestRead = 1 << 20;
// - Index slots per bucket; a full bucket keeps the blocks it has (the first
//   of repeated bytes), which keeps the index the same whatever the run.
const size_t kBucketSlots = 4;
// - Memory per byte of the new stretch: the stretch, the old bytes of a
//   segment, the literal bytes and the patch piece (2), the dynamic program
//   over a segment's differences (17 bytes each, fewer than half its bytes).
const uint64_t kLargeStretchBytesPerByte = 13;
// An index slot that holds no block (no block starts at 2^32 - 1).
const uint64_t kEmptySlot = ~uint64_t(0);

const uint64_t kHashFactor = 0x100000001B3ull * 0x9E3779B1ull | 1;

// A block's hash, sum of byte i times kHashFactor ^ (kBlockLength - 1 - i),
// which the scan rolls a byte at a time. The products are independent, so the
// index's hashes are computed from a table of the powers.
struct HashWeights {
    uint64_t power[kBlockLength];
    HashWeights() {
        uint64_t w = 1;
        for (size_t i = kBlockLength; i > 0; --i) {
            power[i - 1] = w;
            w *= kHashFactor;
        }
    }
};
const HashWeights kHashWeights;

uint64_t BlockHash(const unsigned char* p) {
    uint64_t h = 0;
    for (size_t i = 0; i < kBlockLength; ++i) {
        h += p[i] * kHashWeights.power[i];
    }
    return h;
}

// What the byte leaving the block weighs.
uint64_t LeavingWeight() {
    return kHashWeights.power[0];
}

// The old file's sampled blocks: buckets of kBucketSlots slots, each the
// block's position (low 32 bits) and a check from its hash (high 32 bits), so
// that a lookup reads the old file only for a likely match.
class BlockIndex {
  public:
    explicit BlockIndex(uint64_t slots) {
        bits_ = 1;
        while ((uint64_t(1) << bits_) * kBucketSlots < slots) {
            ++bits_;
        }
        slots_.assign((size_t(1) << bits_) * kBucketSlots, kEmptySlot);
    }

    // Asks for the bucket of hash ahead of an Add: the index is far larger than
    // the caches, and a batch of blocks whose buckets are on their way is
    // added several times as fast.
    void Prefetch(uint64_t hash) const {
        __builtin_prefetch(Bucket(hash));
    }
    void Add(uint64_t hash, uint32_t position) {
        uint64_t* bucket = Bucket(hash);
        for (size_t i = 0; i < kBucketSlots; ++i) {
            if (bucket[i] == kEmptySlot) {
                bucket[i] = uint64_t(Check(hash)) << 32 | position;
                return;
            }
        }
    }

    // The positions of the blocks whose check is this hash's, in the order
    // they were added; returns how many.
    size_t Find(uint64_t hash, uint32_t* positions) const {
        const uint64_t* bucket = Bucket(hash);
        uint32_t check = Check(hash);
        size_t count = 0;
        for (size_t i = 0; i < kBucketSlots && bucket[i] != kEmptySlot; ++i) {
            if (static_cast<uint32_t>(bucket[i] >> 32) == check) {
                positions[count++] = static_cast<uint32_t>(bucket[i]);
            }
        }
        return count;
    }

  private:
    static uint64_t Mix(uint64_t h) {
        h ^= h >> 31;
        h *= 0x9E3779B97F4A7C15ull;
        return h ^ h >> 29;
    }
    static uint32_t Check(uint64_t hash) {
        return static_cast<uint32_t>(Mix(hash));
    }
    uint64_t* Bucket(uint64_t hash) {
        return &slots_[(Mix(hash) >> (64 - bits_)) * kBucketSlots];
    }
    const uint64_t* Bucket(uint64_t hash) const {
        return &slots_[(Mix(hash) >> (64 - bits_)) * kBucketSlots];
    }

    int bits_;
    std::vector<uint64_t> slots_;
};

// The old file as the scan reads it: a piece at a time, through one buffer.
class OldFile {
  public:
    OldFile(uint64_t size, const DiffReader& read)
        : size_(size), read_(read), buffer_(kLargestRead) {}

    uint64_t Size() const {
        return size_;
    }
    // True when old bytes [at, at + n) equal bytes.
    bool Equals(uint64_t at, const unsigned char* bytes, size_t n) {
        if (at + n > size_) {
            return false;
        }
        read_(at, n, buffer_.data());
        return memcmp(buffer_.data(), bytes, n) == 0;
    }
    // The end in [from, limit] where the match of new position from with old
    // position at, followed forward, scores best; that score in *score.
    size_t Forward(uint64_t at, const unsigned char* newData, size_t from, size_t limit,
                   int64_t* score = nullptr);
    // The start in [floor, from] where it scores best followed backward.
    size_t Backward(uint64_t at, const unsigned char* newData, size_t from, size_t floor);

  private:
    uint64_t size_;
    const DiffReader& read_;
    std::vector<unsigned char> buffer_;
};

size_t OldFile::Forward(uint64_t at, const unsigned char* newData, size_t from, size_t limit,
                        int64_t* bestScore) {
    limit = static_cast<size_t>(std::min<uint64_t>(limit, from + (size_ - std::min(at, size_))));
    int64_t score = 0, best = 0;
    size_t end = from, k = from, chunk = kFirstRead;
    bool dropped = false;
    while (k < limit && !dropped) {
        size_t n = std::min(chunk, limit - k);
        read_(at + (k - from), n, buffer_.data());
        const unsigned char* old = buffer_.data();
        const unsigned char* cur = newData + k;
        for (size_t i = 0; i < n;) {
            size_t equal = EqualPrefix(old + i, cur + i, n - i);
            i += equal;
            score += static_cast<int64_t>(equal);
            if (score > best) {
                best = score;
                end = k + i;
            }
            if (i < n) {
                ++i;
                score -= kFollowMismatch;
                if (score < best - kFollowDrop) {
                    dropped = true;
                    break;
                }
            }
        }
        k += n;
        chunk = std::min(chunk * 2, kLargestRead);
    }
    if (bestScore != nullptr) {
        *bestScore = best;
    }
    return end;
}

size_t OldFile::Backward(uint64_t at, const unsigned char* newData, size_t from, size_t floor) {
    floor = static_cast<size_t>(std::max<uint64_t>(floor, from > at ? from - at : 0));
    int64_t score = 0, best = 0;
    size_t start = from, k = from, chunk = kFirstRead;
    while (k > floor) {
        size_t n = std::min(chunk, k - floor);
        read_(at - (from - k) - n, n, buffer_.data());
        const unsigned char* old = buffer_.data();
        for (size_t i = n; i > 0; --i) {
            if (old[i - 1] == newData[k - n + i - 1]) {
                if (++score > best) {
                    best = score;
                    start = k - n + i - 1;
                }
            } else if ((score -= kFollowMismatch) < best - kFollowDrop) {
                return start;
            }
        }
        k -= n;
        chunk = std::min(chunk * 2, kLargestRead);
    }
    return start;
}

// Segments of new bytes [0, size) in hand, the piece of the new file from base,
// with old offsets: new position k comes from old base + k + delta. The first
// tries the alignment carried from the piece before (*delta), and *delta is
// the last one found.
std::vector<Segment> FindMatches(const BlockIndex& index, OldFile* old,
                                 const unsigned char* newData, size_t size, uint64_t base,
                                 int64_t* delta) {
    std::vector<Segment> segments;
    const uint64_t leaving = LeavingWeight();
    size_t floor = 0;
    auto oldAt = [base](size_t k, int64_t d) { return static_cast<int64_t>(base + k) + d; };
    int64_t carried = oldAt(0, *delta);
    if (carried >= 0 && static_cast<uint64_t>(carried) < old->Size()) {
        floor = old->Forward(static_cast<uint64_t>(carried), newData, 0, size);
        if (floor > 0) {
            segments.push_back({0, floor, *delta});
        }
    }
    size_t p = floor;
    bool hashed = false;
    uint64_t hash = 0;
    while (p + kBlockLength <= size) {
        if (!hashed) {
            hash = BlockHash(newData + p);
            hashed = true;
        }
        uint32_t candidates[kBucketSlots];
        size_t count = index.Find(hash, candidates);
        // The candidate whose match scores best (explains the most bytes); the
        // alignment in force, else the earlier one, on a tie.
        size_t bestEnd = p;
        int64_t bestScore = 0;
        uint32_t best = 0;
        for (size_t i = 0; i < count; ++i) {
            if (!old->Equals(candidates[i], newData + p, kBlockLength)) {
                continue;
            }
            int64_t score = 0;
            size_t end = old->Forward(candidates[i], newData, p, size, &score);
            int64_t d = static_cast<int64_t>(candidates[i]) - oldAt(p, 0);
            if (score > bestScore || (score == bestScore && end > p && d == *delta)) {
                bestEnd = end;
                bestScore = score;
                best = candidates[i];
            }
        }
        if (bestEnd > p) {
            int64_t d = static_cast<int64_t>(best) - oldAt(p, 0);
            size_t start = old->Backward(best, newData, p, floor);
            segments.push_back({start, bestEnd, d});
            *delta = d;
            p = floor = bestEnd;
            hashed = false;
            continue;
        }
        if (p + kBlockLength == size) {
            break;
        }
        hash = (hash - newData[p] * leaving) * kHashFactor + newData[p + kBlockLength];
        ++p;
    }
    return segments;
}

} // namespace

const uint64_t kMaxPatchedFileSize = 0xFFFFFFFFu;
const uint64_t kLeastDiffMemory = 16 << 20;

uint64_t WholeFileDiffMemory(uint64_t oldSize, uint64_t newSize) {
    // Both files in hand, then the index's costs over the whole old file, and
    // the new file's twice over (its literal bytes and the patch).
    return kFixedMemory + oldSize * kWholeOldBytesPerByte + newSize * (kWholeNewBytesPerByte + 1);
}

std::vector<unsigned char> MakePatch(const unsigned char* old, size_t oldSize,
                                     const unsigned char* newData, size_t newSize) {
    if (oldSize > kMaxDiffFileSize || newSize > kMaxDiffFileSize) {
        throw std::length_error("the patch generator takes files up to 2 GiB - 1 bytes");
    }
    Assembler out;
    out.SetPieces(old, 0, newData);
    DiffWholeFiles(old, oldSize, newData, newSize, &out);
    return out.Finish(ByteSum(newData, newSize));
}

LargeDiffPlan PlanLargeDiff(uint64_t oldSize, uint64_t memory) {
    LargeDiffPlan plan{};
    uint64_t room = memory > kFixedMemory ? memory - kFixedMemory : 0;
    // About 40 % of the budget for the stretch's costs, the rest for the index,
    // up to kLargestStretch: longer stretches gain nothing but fewer pieces.
    plan.stretch = std::min<uint64_t>(std::max<uint64_t>(room / 32, 1 << 16), kLargestStretch);
    uint64_t stretchCost = plan.stretch * kLargeStretchBytesPerByte + 2 * kLargestRead;
    uint64_t indexRoom = room > stretchCost ? room - stretchCost : 0;
    // The fewest slots that hold a block every kLeastStride bytes, up to one
    // every kDenseStride, or as many as fit; the stride then spreads the blocks
    // over them, one a slot. A full bucket drops the blocks that come after, so
    // a match no longer than a block and a stride may then be missed.
    uint64_t wanted = oldSize / kLeastStride + 1;
    uint64_t most = std::max<uint64_t>(oldSize / kDenseStride, 1024);
    plan.slots = 1024;
    while (plan.slots * 2 * sizeof(uint64_t) <= indexRoom && plan.slots < wanted &&
           plan.slots * 2 <= most) {
        plan.slots *= 2;
    }
    plan.stride = static_cast<uint32_t>(
        std::max<uint64_t>(kLeastStride, (oldSize + plan.slots - 1) / plan.slots));
    return plan;
}

void MakePatchWithin(uint64_t oldSize, const DiffReader& readOld, uint64_t newSize,
                     const DiffReader& readNew, uint64_t memory, const DiffSink& sink) {
    if (oldSize > kMaxPatchedFileSize || newSize > kMaxPatchedFileSize) {
        throw std::length_error("the patch format takes files up to 4 GiB - 1 bytes");
    }
    memory = std::max(memory, kLeastDiffMemory);
    if (oldSize <= kMaxDiffFileSize && newSize <= kMaxDiffFileSize &&
        WholeFileDiffMemory(oldSize, newSize) <= memory) {
        std::vector<unsigned char> old(static_cast<size_t>(oldSize));
        std::vector<unsigned char> newData(static_cast<size_t>(newSize));
        readOld(0, old.size(), old.data());
        readNew(0, newData.size(), newData.data());
        std::vector<unsigned char> patch =
            MakePatch(old.data(), old.size(), newData.data(), newData.size());
        sink(patch.data(), patch.size());
        return;
    }
    MakeLargePatch(oldSize, readOld, newSize, readNew, PlanLargeDiff(oldSize, memory), sink);
}

void MakeLargePatch(uint64_t oldSize, const DiffReader& readOld, uint64_t newSize,
                    const DiffReader& readNew, const LargeDiffPlan& plan, const DiffSink& sink) {
    if (oldSize > kMaxPatchedFileSize || newSize > kMaxPatchedFileSize) {
        throw std::length_error("the patch format takes files up to 4 GiB - 1 bytes");
    }
    const size_t stretch = static_cast<size_t>(std::max<uint64_t>(plan.stretch, kBlockLength));
    const uint32_t stride = std::max<uint32_t>(plan.stride, 1);
    // A segment's old bytes never outnumber the new ones of its stretch; the
    // index is read from the old file through the same buffer.
    std::vector<unsigned char> oldPiece(static_cast<size_t>(
        std::min<uint64_t>(std::max<uint64_t>(stretch, kBlockLength), oldSize)));
    BlockIndex index(plan.slots);
    for (uint64_t at = 0; at + kBlockLength <= oldSize;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(oldPiece.size(), oldSize - at));
        readOld(at, n, oldPiece.data());
        uint64_t q = at;
        while (q + kBlockLength <= at + n) {
            // Blocks are added in the order of the file, a batch at a time.
            uint64_t hashes[64];
            size_t count = 0;
            for (uint64_t b = q; count < 64 && b + kBlockLength <= at + n; b += stride) {
                hashes[count] = BlockHash(oldPiece.data() + (b - at));
                index.Prefetch(hashes[count++]);
            }
            for (size_t i = 0; i < count; ++i, q += stride) {
                index.Add(hashes[i], static_cast<uint32_t>(q));
            }
        }
        at = q;
    }
    OldFile old(oldSize, readOld);
    std::vector<unsigned char> newData(static_cast<size_t>(std::min<uint64_t>(stretch, newSize)));
    Assembler out(newData.size());
    uint32_t sum = 0;
    int64_t delta = 0; // the alignment in force, of the whole files
    for (uint64_t start = 0; start < newSize; start += stretch) {
        size_t size = static_cast<size_t>(std::min<uint64_t>(stretch, newSize - start));
        readNew(start, size, newData.data());
        sum = ByteSumAdd(sum, newData.data(), size);
        bool last = start + size == newSize;
        std::vector<Segment> segments =
            FindMatches(index, &old, newData.data(), size, start, &delta);
        out.SetPieces(nullptr, 0, newData.data());
        size_t written = 0;
        for (const Segment& segment : segments) {
            if (segment.start > written) {
                out.Literal(written, segment.start - written);
            }
            // The segment's old bytes in hand, its first at piece position 0.
            uint64_t from = start + segment.start + segment.delta;
            size_t length = segment.end - segment.start;
            readOld(from, length, oldPiece.data());
            out.SetPieces(oldPiece.data(), from, newData.data());
            Segment local{segment.start, segment.end, -static_cast<int64_t>(segment.start)};
            EncodeSegment(oldPiece.data(), newData.data(), local, last && segment.end == size,
                          &out);
            written = segment.end;
        }
        if (size > written) {
            out.Literal(written, size - written);
        }
        std::vector<unsigned char> piece = out.TakeBody();
        sink(piece.data(), piece.size());
    }
    std::vector<unsigned char> rest = out.Finish(sum);
    sink(rest.data(), rest.size());
}
