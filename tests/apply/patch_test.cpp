/*
 * Rebuilds a file from an old file and a patch of copy, run and literal commands, checking its
 * trailing checksum, and reports failures through messages and the temp log. ApplyPatch reads the
 * patch and the old file, writes the result to a separate path, and fills in the rebuilt
 * fingerprint. The expected bytes are built alongside each patch, so each test checks exactly what
 * the commands say. The last test replays one patch through buffer sizes from one byte up to more
 * than the whole file.
 */
#include "apply/patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/file_fingerprint.h"
#include "tests/support/patch_bytes.h"
#include "tests/support/test_prefix.h"

namespace {

struct ApplyPatchTest : ::testing::Test {
    TestPrefix prefix;
    FileWaits waits = {};
    // Starts absent, so a match after a success shows that ApplyPatch filled it in.
    Fingerprint rebuilt = AbsentFingerprint();
    void SetUp() override {
        prefix.Write("drive_c/App/a.dll", "0123456789");
    }
    bool Apply(const std::string& patch) {
        prefix.Write("drive_c/Work/temp2.cab_", patch);
        // The result goes to a separate path beside the target, so the old file stays readable
        // throughout.
        return ApplyPatch(&waits, "C:\\Work\\temp2.cab_", "C:\\App\\a.dll", "C:\\App\\a.dllTemp",
                          &rebuilt);
    }
};

} // namespace

TEST_F(ApplyPatchTest, RebuildsTheNewFileAndLeavesOldAndPatchAlone) {
    // Block copies old bytes 0 to 4 ("0123"), adds the literal "new" and sets the cursor to 8.
    // ShortRun(1,'!') then copies one byte from the cursor ("8") and adds '!'.
    std::string patch = PatchFile(Block(0, 4, "new", 8) + ShortRun(1, '!'), "0123new8!");
    ASSERT_TRUE(Apply(patch));
    EXPECT_EQ(prefix.Read("drive_c/App/a.dllTemp"), "0123new8!");
    // The journal records this as what the rebuilt file holds.
    EXPECT_TRUE(SameFingerprint(
        rebuilt, FingerprintOf(reinterpret_cast<const unsigned char*>("0123new8!"), 9)));
    EXPECT_EQ(prefix.Read("drive_c/App/a.dll"), "0123456789");
    EXPECT_EQ(prefix.Read("drive_c/Work/temp2.cab_"), patch);
    EXPECT_TRUE(prefix.Messages().empty());
}

TEST_F(ApplyPatchTest, AFourBytePatchMakesAnEmptyFileWithChecksumZero) {
    ASSERT_TRUE(Apply(Le32(0)));
    EXPECT_TRUE(prefix.Exists("drive_c/App/a.dllTemp"));
    EXPECT_EQ(prefix.Read("drive_c/App/a.dllTemp"), "");
}

TEST_F(ApplyPatchTest, AChecksumOffByOneIsReportedAndLogged) {
    std::string body = ShortRun(0, 'X');
    // The body rebuilds just "X", and the checksum given is one more than the value the test
    // treats as right.
    std::string patch = body + Le32(static_cast<uint32_t>('X') + 1);
    EXPECT_FALSE(Apply(patch));
    // Applied twice to show that each failure adds its own message and its own log line rather
    // than replacing the first.
    EXPECT_FALSE(Apply(patch));
    EXPECT_EQ(prefix.Messages(),
              std::vector<std::string>(2, "Sketra Updater: The patch was not applied successfully, "
                                          "because of a checksum error"));
    EXPECT_EQ(
        prefix.Read("drive_c/Temp/RegLog.txt"),
        "Error Patching File: C:\\App\\a.dllTemp\r\nError Patching File: C:\\App\\a.dllTemp\r\n");
    EXPECT_EQ(prefix.Read("drive_c/App/a.dll"), "0123456789");
}

TEST_F(ApplyPatchTest, UnreadableInputsAndMalformedPatchesShowTheUnknownError) {
    struct Case {
        const char* what;
        std::string patch;
    } cases[] = {
        {"shorter than 4 bytes", "abc"},
        {"copy past the end of the old file", PatchFile(Block(8, 3, "", 0), "89x")},
        {"unknown opcode", PatchFile(std::string(1, '\x10'), "")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Apply(c.patch)) << c.what;
    }
    // Both calls leave out the fingerprint and buffers, and each fails on a file that does not
    // exist, so five messages are expected: three malformed patches plus these two.
    EXPECT_FALSE(ApplyPatch(&waits, "C:\\Work\\missing", "C:\\App\\a.dll", "C:\\App\\x"));
    EXPECT_FALSE(ApplyPatch(&waits, "C:\\Work\\temp2.cab_", "C:\\App\\missing.dll", "C:\\App\\x"));
    EXPECT_EQ(prefix.Messages(),
              std::vector<std::string>(5, "Sketra Updater: An Unknow Error Occured."));
    // Unlike a checksum error, these failures write nothing to RegLog.txt.
    EXPECT_FALSE(prefix.Exists("drive_c/Temp/RegLog.txt"));
}

// The old file is read through a window and the patch in pieces: with both
// made tiny, copies that jump back and forth over the old file, runs from the
// cursor, literals and headers cut by the pieces' edges rebuild exactly what
// the commands say, whatever the sizes.
TEST_F(ApplyPatchTest, CopiesInAnyOrderThroughSmallWindowsRebuildTheNewFile) {
    // A fixed seed keeps the shuffle, lengths and cursors the same on every run.
    std::mt19937 random(7);
    std::string old(5000, 0);
    for (char& byte : old) {
        byte = static_cast<char>(random());
    }
    prefix.Write("drive_c/App/a.dll", old);
    // Blocks of the old file in a shuffled order, some with a literal, each
    // followed by a run from a cursor set somewhere else.
    std::vector<uint32_t> starts;
    // Starts fall every 100 bytes, giving 50 blocks. Lengths of 40 to 100 keep each copy inside
    // the 5000-byte old file.
    for (uint32_t at = 0; at + 100 <= old.size(); at += 100) {
        starts.push_back(at);
    }
    std::shuffle(starts.begin(), starts.end(), random);
    std::string body, made;
    for (size_t i = 0; i < starts.size(); ++i) {
        uint32_t length = 40 + static_cast<uint32_t>(random() % 61);
        // Every third block gets a literal of 1 to 30 bytes, so literals also straddle piece
        // edges.
        std::string literal(i % 3 == 0 ? 1 + random() % 30 : 0, static_cast<char>('a' + i % 26));
        // Cursors stay below 4800 and runs are under 128 bytes, so every run stays inside the old
        // file.
        uint32_t cursor = static_cast<uint32_t>(random() % (old.size() - 200));
        body += Block(starts[i], length, literal, cursor);
        made += old.substr(starts[i], length) + literal;
        unsigned n = static_cast<unsigned>(random() % 128);
        body += ShortRun(n, '#');
        made += old.substr(cursor, n) + "#";
    }
    prefix.Write("drive_c/Work/temp2.cab_", PatchFile(body, made));
    // Each pair is an old-file window and a body piece size, ranging from one byte to far more
    // than either file.
    PatchBuffers sizes[] = {{1, 1}, {7, 5}, {64, 17}, {333, 4096}, {1 << 20, 1 << 16}};
    for (const PatchBuffers& buffers : sizes) {
        ASSERT_TRUE(ApplyPatch(&waits, "C:\\Work\\temp2.cab_", "C:\\App\\a.dll",
                               "C:\\App\\a.dllTemp", &rebuilt, buffers))
            << buffers.oldWindow << "/" << buffers.body;
        EXPECT_EQ(prefix.Read("drive_c/App/a.dllTemp"), made)
            << buffers.oldWindow << "/" << buffers.body;
        EXPECT_TRUE(SameFingerprint(
            rebuilt,
            FingerprintOf(reinterpret_cast<const unsigned char*>(made.data()), made.size())));
    }
    EXPECT_TRUE(prefix.Messages().empty());
}
