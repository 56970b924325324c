// The patch generator: every patch rebuilds its new file byte for byte with
// the updater's own interpreter, and is small where the files are alike.
#include "tools/differ/differ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "format/byte_sum.h"
#include "format/patch_format.h"
#include "format/szdd.h"
#include "tests/support/patch_bytes.h"
#include "tests/support/test_prefix.h"
#include "tools/differ/patch_writer.h"
#include "tools/differ/suffix_array.h"

namespace {

// Byte buffers used for every file, patch and piece below.
typedef std::vector<unsigned char> Bytes;

// The low byte of each mt19937 output. A given seed always yields the same bytes, so every case
// can be reproduced.
Bytes Random(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (unsigned char& b : bytes) {
        b = static_cast<unsigned char>(random());
    }
    return bytes;
}

// Concatenates the parts in the order given.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Copies the range [from, to). Callers keep to at or below the buffer's size.
Bytes Slice(const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + from, bytes.begin() + to);
}

// The whole-file patch, trailer included, which is the form Rebuilds expects.
Bytes Diff(const Bytes& old, const Bytes& newFile) {
    return MakePatch(old.data(), old.size(), newFile.data(), newFile.size());
}

// The RunPatch output sink: it appends to the Bytes vector passed as context and always returns
// true, so output is never cut off.
bool Append(void* context, const unsigned char* bytes, size_t size) {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + size);
    return true;
}

// Whether the patch rebuilds newFile from old with RunPatch and carries its
// byte sum.
::testing::AssertionResult Rebuilds(const Bytes& old, const Bytes& patch, const Bytes& newFile) {
    // A patch shorter than the trailer cannot be split into body and trailer.
    if (patch.size() < kPatchTrailerSize) {
        return ::testing::AssertionFailure() << "no trailer";
    }
    // RunPatch is given only the body. The trailer's byte sum is checked separately, against the
    // expected file, further down.
    size_t bodySize = patch.size() - kPatchTrailerSize;
    Bytes rebuilt;
    PatchStatus status = RunPatch(old.data(), old.size(), patch.data(), bodySize, Append, &rebuilt);
    if (status != kPatchOk) {
        return ::testing::AssertionFailure() << "RunPatch says " << status;
    }
    if (rebuilt != newFile) {
        // mismatch gives the index of the first differing byte. If one buffer is a prefix of the
        // other, it gives the end of the shorter one.
        size_t at =
            std::mismatch(rebuilt.begin(), rebuilt.end(), newFile.begin(), newFile.end()).first -
            rebuilt.begin();
        return ::testing::AssertionFailure() << "rebuilt " << rebuilt.size() << " bytes, expected "
                                             << newFile.size() << "; first difference at " << at;
    }
    uint32_t stored = 0;
    // The trailer is read from the whole patch, and it must equal the byte sum of the expected new
    // file, not just that of whatever was rebuilt.
    if (!ReadPatchChecksum(patch.data(), patch.size(), &stored) ||
        stored != ByteSum(newFile.data(), newFile.size())) {
        return ::testing::AssertionFailure() << "wrong byte sum in the trailer";
    }
    return ::testing::AssertionSuccess();
}

// Sizes are compared after SZDD packing, so bytes that compress away count for little.
size_t SzddSize(const Bytes& bytes) {
    return SzddCompress(bytes.data(), bytes.size()).size();
}

// A missing file reads as empty, which the size assertions of the caller catch.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every byte at positions from, from + step, ... changed.
Bytes ChangeEvery(Bytes bytes, size_t from, size_t step) {
    // XOR with 0x5A always changes a byte. For example, from 3 with step 7 it changes positions 3,
    // 10, 17 and so on.
    for (size_t i = from; i < bytes.size(); i += step) {
        bytes[i] ^= 0x5A;
    }
    return bytes;
}

} // namespace

// Compares BuildSuffixArray with a brute-force sort of all start positions. The fixed texts cover
// the empty text, single letters, long repeats and periodic text, and twenty random texts are
// added.
TEST(SuffixArray, SortsEverySuffix) {
    std::vector<std::string> texts = {"",
                                      "a",
                                      "aa",
                                      "ab",
                                      "ba",
                                      "banana",
                                      "mississippi",
                                      std::string(300, 'z'),
                                      "abcabcabcabcabcx"};
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        // Small alphabets give many equal LMS substrings: the recursive case.
        std::mt19937 random(seed);
        // Random lengths run from 1 to 2000.
        std::string text(1 + random() % 2000, 'a');
        for (char& c : text) {
            // The alphabet has seed % 4 + 2 letters, between 2 and 5.
            c = static_cast<char>('a' + random() % (seed % 4 + 2));
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const unsigned char* data = reinterpret_cast<const unsigned char*>(text.data());
        std::vector<int32_t> expected(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            expected[i] = static_cast<int32_t>(i);
        }
        std::sort(expected.begin(), expected.end(),
                  [&](int32_t a, int32_t b) { return text.compare(a, -1, text, b, -1) < 0; });
        EXPECT_EQ(BuildSuffixArray(data, text.size()), expected) << text.substr(0, 40);
    }
}

// For each query, the longest match is found by trying every start in the data. The matcher must
// report that length, and the data at the position it reports must really begin with that many
// query bytes.
TEST(SuffixMatcher, FindsALongestMatch) {
    Bytes data = Random(5000, 3);
    for (unsigned char& b : data) {
        // With only the values 0 to 3, short strings recur many times, giving many equally long
        // candidates.
        b %= 4; // many repeats of every short string
    }
    SuffixMatcher matcher(data.data(), data.size());
    std::mt19937 random(4);
    for (int trial = 0; trial < 300; ++trial) {
        // Queries cut from the data and mutated, and queries of pure noise.
        Bytes query(1 + random() % 40);
        // Keeps a query cut from the data inside it. The subtraction is safe because a query is at
        // most 40 bytes long and the data 5000.
        size_t from = random() % (data.size() - query.size());
        for (size_t i = 0; i < query.size(); ++i) {
            // On every third trial the query is noise from 0 to 5, whose values 4 and 5 never
            // occur in the data. Otherwise it is copied from the data.
            query[i] = trial % 3 == 0 ? static_cast<unsigned char>(random() % 6) : data[from + i];
        }
        if (trial % 3 == 1) {
            // A 9 never occurs in the data, so this breaks the match at a random point.
            query[random() % query.size()] = 9;
        }
        size_t longest = 0;
        for (size_t at = 0; at < data.size(); ++at) {
            size_t n = 0;
            while (n < query.size() && at + n < data.size() && data[at + n] == query[n]) {
                ++n;
            }
            longest = std::max(longest, n);
        }
        SuffixMatch match = matcher.Longest(query.data(), query.size());
        // Only the length is fixed exactly. Any position that holds a longest match is accepted.
        ASSERT_EQ(match.length, longest) << "trial " << trial;
        ASSERT_TRUE(
            std::equal(query.begin(), query.begin() + longest, data.begin() + match.position))
            << "trial " << trial;
    }
}

// Each count at an encoding boundary must give exactly the bytes of the matching builder: 2 bytes
// up to 127, 3 up to 255, 4 up to 65535 and 6 beyond. RunSize must report the same size as
// written.
TEST(PatchWriter, RunsTakeTheShortestEncoding) {
    struct Case {
        uint32_t n;
        std::string expected;
    } cases[] = {
        {0, ShortRun(0, 'x')},      {127, ShortRun(127, 'x')},
        {128, Run8(128, 'x')},      {255, Run8(255, 'x')},
        {256, Run16(256, 'x')},     {65535, Run16(65535, 'x')},
        {65536, Run32(65536, 'x')}, {0xFFFFFFFF, Run32(0xFFFFFFFF, 'x')},
    };
    for (const Case& c : cases) {
        PatchWriter writer;
        writer.Run(c.n, 'x');
        EXPECT_EQ(std::string(writer.Body().begin(), writer.Body().end()), c.expected) << c.n;
        // RunSize must agree with the size written, so that size estimates match the actual
        // output.
        EXPECT_EQ(RunSize(c.n), c.expected.size()) << c.n;
    }
}

// Each case must rebuild its new file and stay within maxPatch. In the bounds, 4 is the trailer,
// 17 is a block header from Block, and 2, 3, 4 or 6 is a run of each encoding, with literal bytes
// added where new bytes must be carried. For example, "empty old" allows the trailer, one block
// and all of other.
TEST(MakePatch, RebuildsTheNewFile) {
    const Bytes base = Random(64 * 1024, 1);
    const Bytes other = Random(20000, 2);
    const Bytes zeros(100000, 0);
    Bytes gaps = Random(300000, 5);
    Bytes gapsChanged = gaps;
    // Differences at every boundary of the run encodings (gaps of 127, 128,
    // 255, 256, 65535, 65536 and more).
    size_t at = 0;
    // at moves forward by the gap and then past the changed byte, so the changes fall at 0, 128,
    // 257, 513, 770 and so on. The unchanged stretches between them are exactly the listed gaps.
    for (size_t gap : {0, 127, 128, 255, 256, 65535, 65536, 100000}) {
        at += gap;
        gapsChanged[at++] ^= 1;
    }
    std::string periodic;
    for (int i = 0; i < 5000; ++i) {
        periodic += "abcdefg";
    }
    Bytes periodicOld(periodic.begin(), periodic.end());
    // The new file drops the first 3 bytes, so it is shifted against the old one, and one byte at
    // 1000 is replaced by '!'.
    Bytes periodicNew(periodic.begin() + 3, periodic.end());
    periodicNew[1000] = '!';

    struct Case {
        const char* what;
        Bytes old;
        Bytes newFile;
        size_t maxPatch; // at most this many bytes, trailer included
    } cases[] = {
        {"both empty", {}, {}, 4},
        {"empty new", base, {}, 4},
        {"empty old", {}, other, 4 + 17 + other.size()},
        {"identical", base, base, 4 + 6},
        {"one byte each", {1}, {2}, 4 + 2},
        {"shorter than a seed", {1, 2, 3, 4, 5}, {1, 2, 9, 4, 5, 6}, 4 + 17 + 6},
        {"first and last byte changed", base, ChangeEvery(base, 0, base.size() - 1), 4 + 2 + 6},
        {"insertion", base, Join({Slice(base, 0, 30000), other, Slice(base, 30000, base.size())}),
         4 + 2 * 17 + 3 * 6 + other.size()},
        {"deletion", base, Join({Slice(base, 0, 30000), Slice(base, 30500, base.size())}), 64},
        {"moved blocks", base,
         Join({Slice(base, 40000, base.size()), Slice(base, 0, 10000), Slice(base, 10000, 40000)}),
         128},
        {"a block copied twice", base, Join({base, Slice(base, 1000, 3000)}), 64},
        {"appended", base, Join({base, Slice(other, 0, 1000)}), 4 + 6 + 17 + 1000},
        {"cut short", base, Slice(base, 0, 50000), 4 + 6},
        {"sparse changes every 7 bytes", base, ChangeEvery(base, 3, 7),
         4 + 2 * (base.size() / 7 + 1) + 6},
        {"dense changes, every other byte", base, ChangeEvery(base, 0, 2), base.size() + 64},
        {"unrelated files", base, other, 4 + 17 + other.size()},
        {"sparse changes in zeros", zeros, ChangeEvery(zeros, 100, 4096), 4 + 4 * 25 + 6},
        {"run gaps at every encoding boundary", gaps, gapsChanged,
         4 + 2 + 2 + 3 + 3 + 4 + 4 + 6 + 6 + 6},
        {"periodic data shifted", periodicOld, periodicNew, 64},
    };
    for (const Case& c : cases) {
        Bytes patch = Diff(c.old, c.newFile);
        // The description names the failing case for both checks.
        EXPECT_TRUE(Rebuilds(c.old, patch, c.newFile)) << c.what;
        EXPECT_LE(patch.size(), c.maxPatch) << c.what;
    }
}

// Only rebuilding is checked here. Patch size is not.
TEST(MakePatch, RebuildsAfterRandomEdits) {
    // Edit scripts of insertions, deletions, moves and byte changes over
    // small files: the odd corners of segment boundaries.
    std::mt19937 random(11);
    for (int trial = 0; trial < 150; ++trial) {
        Bytes old = Random(1 + random() % 6000, static_cast<uint32_t>(100 + trial));
        // Every fifth trial masks the old file down to two bits per byte.
        if (trial % 5 == 0) {
            for (unsigned char& b : old) {
                b &= 3; // low entropy: many equally good matches
            }
        }
        Bytes edited = old;
        // Up to 11 edits. The script stops early if the edited file becomes empty.
        for (int edit = random() % 12; edit > 0 && !edited.empty(); --edit) {
            size_t at = random() % edited.size();
            // The length is clipped to what remains after at, so the erase and overwrite branches
            // stay in range.
            size_t length = std::min<size_t>(1 + random() % 300, edited.size() - at);
            switch (random() % 4) {
            case 0: {
                Bytes noise = Random(length, static_cast<uint32_t>(random()));
                edited.insert(edited.begin() + at, noise.begin(), noise.end());
                break;
            }
            case 1:
                edited.erase(edited.begin() + at, edited.begin() + at + length);
                break;
            case 2: {
                // The piece comes from the start of old, not of edited, so the differ can copy it
                // from the old file.
                Bytes piece = Slice(old, 0, std::min(length, old.size()));
                edited.insert(edited.begin() + at, piece.begin(), piece.end());
                break;
            }
            default:
                // Overwrites bytes at random steps of 1 to 9 within the chosen range. A new random
                // byte may happen to equal the old one.
                for (size_t i = at; i < at + length; i += 1 + random() % 9) {
                    edited[i] = static_cast<unsigned char>(random());
                }
            }
        }
        ASSERT_TRUE(Rebuilds(old, Diff(old, edited), edited)) << "trial " << trial;
    }
}

// Since the random data barely compresses, the packed patch must come to less than a quarter of
// about the new file's size.
TEST(MakePatch, SparseChangesCompressFarBelowTheNewFile) {
    // A changed byte every 20 or so, as relocated addresses in an executable.
    Bytes old = Random(200000, 21);
    Bytes newFile = old;
    std::mt19937 random(22);
    // Changes are 8 to 31 bytes apart, and each adds 0x40 modulo 256.
    for (size_t i = 0; i < newFile.size(); i += 8 + random() % 24) {
        newFile[i] = static_cast<unsigned char>(newFile[i] + 0x40);
    }
    Bytes patch = Diff(old, newFile);
    ASSERT_TRUE(Rebuilds(old, patch, newFile));
    // Both sides are measured after SZDD packing.
    EXPECT_LT(SzddSize(patch) * 4, SzddSize(newFile));
}

// The packed patch must be less than half the packed new file.
TEST(MakePatch, RealExecutables) {
    // Two programs of coreutils built from one source (an essential Debian
    // package): shared code at shifted addresses, and code of their own.
    Bytes old = ReadFile("/usr/bin/md5sum");
    Bytes newFile = ReadFile("/usr/bin/sha1sum");
    // A missing program makes the file empty, so this fails with a message that names it instead
    // of crashing later.
    ASSERT_GT(old.size(), 10000u) << "/usr/bin/md5sum (coreutils) is missing";
    ASSERT_GT(newFile.size(), 10000u) << "/usr/bin/sha1sum (coreutils) is missing";
    Bytes patch = Diff(old, newFile);
    ASSERT_TRUE(Rebuilds(old, patch, newFile));
    EXPECT_LT(SzddSize(patch) * 2, SzddSize(newFile));
}

// The same inputs must give identical bytes, both on a second call and from copies at other
// addresses, so the output depends only on the bytes.
TEST(MakePatch, IsDeterministic) {
    Bytes old = Random(100000, 31);
    Bytes newFile = Join({Slice(old, 5000, 60000), Random(3000, 32), Slice(old, 0, 5000)});
    newFile = ChangeEvery(newFile, 17, 23);
    Bytes first = Diff(old, newFile);
    // Compared with the first run, a second run must produce the same bytes.
    EXPECT_EQ(Diff(old, newFile), first);
    // Copies of the inputs at other addresses give the same bytes too.
    Bytes oldCopy = old, newCopy = newFile;
    // Copies at other addresses must give the same bytes as the originals.
    EXPECT_EQ(Diff(oldCopy, newCopy), first);
}

namespace {

// The exit status and combined output of one skpack run. The status is -1 if the process could not
// be started or did not exit normally.
struct Outcome {
    int status;
    std::string output;
};

Outcome Skpack(const std::string& arguments) {
    // 2>&1 merges standard error into the pipe, so the reasons printed on failure can be searched
    // in output.
    std::string command = std::string(SKUPDATE_BIN_DIR) + "/skpack " + arguments + " 2>&1";
    Outcome outcome{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return outcome;
    }
    char buffer[512];
    size_t got;
    // Reads until end of file, so all output is collected before pclose waits for the exit.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        outcome.output.append(buffer, got);
    }
    int status = pclose(pipe);
    // A run ended by a signal has no exit code and is reported as -1.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace

// The large-file path, with stretches small enough that every case crosses
// many: each patch rebuilds its file, reading nothing outside either file, and
// edits in place, insertions, deletions and moved blocks cost about what the
// whole-file diff pays.
Bytes DiffLarge(const Bytes& old, const Bytes& newFile, const LargeDiffPlan& plan) {
    // The readers serve slices of the in-memory files, and the sink appends to patch. An ASSERT_LE
    // failure returns from the reader lambda only: the copy is skipped and the test goes on,
    // recording the failure.
    Bytes patch;
    MakeLargePatch(
        old.size(),
        [&](uint64_t at, size_t size, unsigned char* out) {
            // Computed in 64 bits, so a request running past the end cannot wrap around and slip
            // through.
            ASSERT_LE(at + size, old.size());
            std::copy(old.begin() + at, old.begin() + at + size, out);
        },
        newFile.size(),
        [&](uint64_t at, size_t size, unsigned char* out) {
            ASSERT_LE(at + size, newFile.size());
            std::copy(newFile.begin() + at, newFile.begin() + at + size, out);
        },
        plan,
        [&](const unsigned char* bytes, size_t size) {
            patch.insert(patch.end(), bytes, bytes + size);
        });
    return patch;
}

// The second field of a plan is the stride, as the stride loop in the next test shows. Each case
// is diffed with both plans. Only the roomy plan also has to stay close to the whole-file diff.
TEST(MakeLargePatch, RebuildsAndKeepsCloseToTheWholeFileDiff) {
    // An index with room for every block, and one far too small for them (full
    // buckets keep what they have) sampled at a stride above the block length.
    const LargeDiffPlan roomy{4096, 16, 1 << 14}, cramped{1000, 61, 64};
    const Bytes old = Random(100000, 41);
    Bytes edited = old;
    // Flips a byte every 3001 from 1500, about 33 changes, and then overwrites 500 bytes at 50000
    // with noise.
    for (size_t at = 1500; at < edited.size(); at += 3001) {
        edited[at] ^= 0x33;
    }
    // Overwrites 500 bytes at 50000 with noise, so one stretch of the edited file matches nothing
    // in the old one.
    std::copy_n(Random(500, 42).begin(), 500, edited.begin() + 50000);
    const Bytes piece = Random(700, 43);
    Bytes zeros = old;
    // 20000 zero bytes in the middle of the file give many identical blocks to choose between.
    std::fill(zeros.begin() + 20000, zeros.begin() + 40000, 0);
    struct Case {
        const char* name;
        Bytes old, newFile;
        bool close; // within 10 % (after SZDD) of the whole-file patch
    } cases[] = {
        {"edits in place", old, edited, true},
        {"an insertion", old, Join({Slice(old, 0, 30000), piece, Slice(old, 30000, old.size())}),
         true},
        {"a deletion", old, Join({Slice(old, 0, 30000), Slice(old, 30700, old.size())}), true},
        {"a block moved far", old,
         Join({Slice(old, 60013, 70000), Slice(old, 0, 60013), Slice(old, 70000, old.size())}),
         true},
        {"the new file twice as long", old, Join({old, old}), true},
        {"the new file a tenth", old, Slice(old, 40000, 50000), true},
        {"repeated bytes, old and new", zeros,
         Join({Slice(zeros, 0, 30000), piece, Slice(zeros, 25000, zeros.size())}), true},
        {"no old file", Bytes(), Slice(old, 0, 10000), false},
        {"no new file", old, Bytes(), false},
        {"one byte each", Bytes{1}, Bytes{2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The roomy plan must rebuild the new file and, where close is set, stay near the
        // whole-file diff.
        Bytes patch = DiffLarge(c.old, c.newFile, roomy);
        EXPECT_TRUE(Rebuilds(c.old, patch, c.newFile));
        if (c.close) {
            // The reference is MakePatch on the same pair, measured after packing.
            size_t whole = SzddSize(Diff(c.old, c.newFile));
            // Allows 10 % plus 64 bytes over the packed whole-file patch.
            EXPECT_LE(SzddSize(patch), whole + whole / 10 + 64) << "whole-file: " << whole;
        }
        // The cramped plan only has to rebuild. Its size is not checked.
        EXPECT_TRUE(Rebuilds(c.old, DiffLarge(c.old, c.newFile, cramped), c.newFile));
    }
}

// 81234 is a multiple of none of the three strides, so the moved block begins off every stride
// step.
TEST(MakeLargePatch, FindsABlockMovedFromAnywhere) {
    // 10 KB of a 100 KB file moved to the front carries next to nothing, at
    // any stride the block spans.
    const Bytes old = Random(100000, 45);
    const Bytes moved =
        Join({Slice(old, 81234, 91234), Slice(old, 0, 81234), Slice(old, 91234, old.size())});
    // The stride goes into the middle field of the plan.
    for (uint32_t stride : {16u, 100u, 1000u}) {
        SCOPED_TRACE(stride);
        Bytes patch = DiffLarge(old, moved, LargeDiffPlan{1 << 16, stride, 1 << 14});
        EXPECT_TRUE(Rebuilds(old, patch, moved));
        // At under 200 bytes, the 10000 moved bytes must have been copied, not carried as
        // literals.
        EXPECT_LT(patch.size(), 200u);
    }
}

// Example: for 400 MiB of old file, slots may be at most 6,553,600 (400 MiB / 64), and stride
// times slots must reach 419,430,400 bytes.
TEST(PlanLargeDiff, KeepsTheIndexWithinTheBudgetAndTheFilesSize) {
    // The index and the stretch fit the budget; however large the budget, the
    // index holds at most a block every 64 old bytes (a closer one finds no
    // more in files this large and costs its memory and hashing); its blocks
    // reach over the whole old file.
    const uint64_t MiB = 1 << 20;
    struct Case {
        uint64_t oldSize, memory;
    } cases[] = {{400 * MiB, 2048 * MiB}, {1536 * MiB, 2048 * MiB}, {4095 * MiB, 2048 * MiB},
                 {1536 * MiB, 64 * MiB},  {1536 * MiB, 16 * MiB},   {200 * MiB, 8192 * MiB},
                 {100000, 2048 * MiB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.oldSize) + " old bytes, budget " + std::to_string(c.memory));
        LargeDiffPlan plan = PlanLargeDiff(c.oldSize, c.memory);
        // This is the memory bound: 8 bytes per slot plus three times the stretch.
        EXPECT_LE(plan.slots * 8 + plan.stretch * 3, c.memory);
        EXPECT_LE(plan.stretch, 16 * MiB);
        EXPECT_GE(plan.stretch, uint64_t{1} << 16);
        // The floor of 1024 keeps the bound meaningful for small old files.
        EXPECT_LE(plan.slots, std::max<uint64_t>(c.oldSize / 64, 1024));
        EXPECT_GE(plan.stride, 16u);
        // Multiplied in 64 bits, since the stride is 32-bit, so the product covering a 4095 MiB
        // file cannot overflow.
        EXPECT_GE(uint64_t{plan.stride} * plan.slots, c.oldSize);
        if (c.memory >= 2048 * MiB) {
            // Only with a budget of 2 GiB or more must the stride stay at or below 128.
            EXPECT_LE(plan.stride, 128u); // a block every 64 to 128 bytes
        }
    }
}

// T equals S in its first 64 bytes and differs in every third byte after that. Copying from S
// would need thousands of corrections, so a patch under 200 bytes shows T was copied from its own
// place in the old file.
TEST(MakeLargePatch, LeavesALookAlikeForTheBytesOwnCopy) {
    // The old file holds S, then T: S's first 64 bytes, then S with every third
    // byte changed (two thirds alike), at an offset the index samples out of
    // step with S. A new file that is T meets S first and must leave it for T.
    const Bytes s = Random(20000, 46);
    Bytes t = s;
    for (size_t at = 64; at < t.size(); at += 3) {
        t[at] ^= 0x5A;
    }
    // The 7 bytes put T at offset 20007, which is 7 past a multiple of the stride 16 used below.
    const Bytes old = Join({s, Random(7, 47), t});
    Bytes patch = DiffLarge(old, t, LargeDiffPlan{4096, 16, 1 << 14});
    EXPECT_TRUE(Rebuilds(old, patch, t));
    // At under 200 bytes, T must have been copied from its own place rather than corrected from S.
    EXPECT_LT(patch.size(), 200u);
}

// With 0 as the budget argument, the patch must equal Diff byte for byte, which shows that the
// whole-file path was taken. The readers do not check their ranges.
TEST(MakePatchWithin, FilesThatFitAreDiffedWhole) {
    // The same bytes as MakePatch, including a pair whose whole diff fits
    // the least budget only just.
    const Bytes old = Random(300000, 44);
    Bytes edited = old;
    for (size_t at = 0; at < edited.size(); at += 997) {
        edited[at] = 0;
    }
    // Guards the premise of the test: the whole diff of this pair must fit in kLeastDiffMemory.
    ASSERT_LE(WholeFileDiffMemory(old.size(), edited.size()), kLeastDiffMemory);
    Bytes patch;
    MakePatchWithin(
        old.size(),
        [&](uint64_t at, size_t size, unsigned char* out) {
            std::copy_n(old.begin() + at, size, out);
        },
        edited.size(),
        [&](uint64_t at, size_t size, unsigned char* out) {
            std::copy_n(edited.begin() + at, size, out);
        },
        0,
        [&](const unsigned char* bytes, size_t size) {
            patch.insert(patch.end(), bytes, bytes + size);
        });
    // Byte equality with MakePatch shows the whole-file path was taken.
    EXPECT_EQ(patch, Diff(old, edited));
}

// Runs skpack diff and then skpack patch on files in the prefix, and compares the rebuilt file
// with the new one.
TEST(SkpackDiffAndPatch, RoundTripThroughFiles) {
    TestPrefix prefix;
    Bytes old = Random(30000, 41);
    // The new file is the first 20000 old bytes plus 500 noise bytes, with every 31st byte from 5
    // changed.
    Bytes newFile = ChangeEvery(Join({Slice(old, 0, 20000), Random(500, 42)}), 5, 31);
    prefix.Write("old", std::string(old.begin(), old.end()));
    prefix.Write("new", std::string(newFile.begin(), newFile.end()));
    // The trailing slash lets file names be appended directly.
    std::string root = prefix.Root() + "/";

    Outcome diff = Skpack("diff " + root + "old " + root + "new " + root + "patch");
    ASSERT_EQ(diff.status, 0) << diff.output;
    Outcome patch = Skpack("patch " + root + "old " + root + "patch " + root + "rebuilt");
    ASSERT_EQ(patch.status, 0) << patch.output;
    // The rebuilt file must equal the new file byte for byte.
    EXPECT_EQ(prefix.Read("rebuilt"), prefix.Read("new"));
}

// Each bad case must exit with status 1, print its reason and leave no "rebuilt" file behind. The
// good patch runs last, so its output cannot hide an earlier leftover.
TEST(SkpackDiffAndPatch, PatchRefusesBadInput) {
    TestPrefix prefix;
    const std::string old = "0123456789";
    prefix.Write("old", old);
    prefix.Write("other-old", "9876543210");
    prefix.Write("short", "\x01\x02");
    // 3 is none of the lead bytes the builders write (0, 1, 2, 4, or one with 0x80 set).
    prefix.Write("unknown-opcode", PatchFile("\x03", "x"));
    // Copying 5 bytes from offset 8 of the 10-byte old file reaches byte 13, past its end.
    prefix.Write("past-the-end", PatchFile(Block(8, 5, "", 0), "89xyz"));
    // The expected "012X" shows a short run of 3 keeping three old bytes and then writing X.
    // Applied to "9876543210", the same patch makes "987X", whose byte sum differs from the stored
    // one.
    prefix.Write("good", PatchFile(ShortRun(3, 'X'), "012X"));
    std::string root = prefix.Root() + "/";
    struct Case {
        const char* what;
        std::string oldFile;
        std::string patch;
        const char* reason;
    } cases[] = {
        {"shorter than the trailer", "old", "short", "malformed"},
        {"unknown opcode", "old", "unknown-opcode", "malformed"},
        {"copy past the old file", "old", "past-the-end", "malformed"},
        {"another old file", "other-old", "good", "checksum mismatch"},
        {"missing old file", "absent", "good", "cannot open"},
        {"missing patch", "old", "absent", "cannot open"},
    };
    for (const Case& c : cases) {
        Outcome outcome =
            Skpack("patch " + root + c.oldFile + " " + root + c.patch + " " + root + "rebuilt");
        EXPECT_EQ(outcome.status, 1) << c.what;
        EXPECT_NE(outcome.output.find(c.reason), std::string::npos)
            << c.what << ": " << outcome.output;
        // The check runs after every case, so a refused patch must not leave a partial file
        // behind.
        EXPECT_FALSE(prefix.Exists("rebuilt")) << c.what;
    }
    // The good patch does apply.
    Outcome good = Skpack("patch " + root + "old " + root + "good " + root + "rebuilt");
    // The good patch must succeed on the old file that the bad cases used.
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_EQ(prefix.Read("rebuilt"), "012X");
}
