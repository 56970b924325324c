/*
 * Tests MadeMainExecutableSum, which reads the update's data resources and tells whether applying
 * the update leaves a main executable; if it does, the call reports that build's ByteSum. Resource
 * 1001 holds the file list, whose Core section changes per case, and 1002 the store, whose records
 * become temp2.cab onward. The last entry up to NumFiles that names the executable decides. A
 * patch yields the sum from its trailer and a replace yields the sum of the expanded file. A
 * delete, or any missing or unreadable input, yields no build, and then the output is left as it
 * was.
 */
#include "package/made_build.h"

#include <gtest/gtest.h>

#include <string>

#include "format/byte_sum.h"
#include "tests/support/patch_bytes.h"
#include "tests/support/resources.h"
#include "tests/support/test_prefix.h"

namespace {

// The expected sum is ByteSum over the executable's raw bytes.
uint32_t SumOf(const std::string& bytes) {
    return ByteSum(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// A null packed name leaves out the FileNCAB line, as delete entries carry none.
std::string CoreEntry(int n, int flag, const char* destination, const char* packed) {
    std::string entry = "File" + std::to_string(n) + "Flag=" + std::to_string(flag) + "\r\n" +
                        "File" + std::to_string(n) + "Dest=" + destination + "\r\n";
    if (packed) {
        entry += "File" + std::to_string(n) + "CAB=" + packed + "\r\n";
    }
    return entry;
}

} // namespace

// The chain case shows that the later entry wins. The NumFiles case shows that entries past the
// count are not read. The duplicate-key case shows that only the first File1Dest line counts and
// that File01Dest is a different key.
TEST(MadeBuild, IsWhatTheLastEntryOfTheMainExecutableMakesIt) {
    const std::string newExecutable(100000, 'n'); // packs to many SZDD groups
    // A patch whose result is newExecutable, so its trailer should carry that file's sum.
    const std::string patch = PatchFile(Block(0, 0, "new", 0), newExecutable);
    // temp2.cab: a patch; temp3.cab: the new executable packed; temp4.cab: it
    // stored as it is; temp5.cab: a damaged packed file; temp6.cab: three
    // bytes; temp7.cab: a patch to another version (the first of a chain).
    const std::string store =
        StoreRecordBytes(Packed(patch)) + StoreRecordBytes(Packed(newExecutable)) +
        StoreRecordBytes(newExecutable) + StoreRecordBytes(LiteralSzdd("short", 5000));
    struct Case {
        const char* what;
        std::string core;
        bool made;
        uint32_t sum;
    } cases[] = {
        {"a patch: its trailer",
         "NumFiles=2\r\n" + CoreEntry(1, 4, "Readme.txt", "temp3.cab") +
             CoreEntry(2, 1, "Sketra9.exe", "temp2.cab"),
         true, SumOf(newExecutable)},
        {"a replace, packed, named in another case",
         "NumFiles=1\r\n" + CoreEntry(1, 2, "SKETRA9.EXE", "TEMP3.CAB"), true,
         SumOf(newExecutable)},
        {"a replace stored as it is",
         "NumFiles=1\r\n" + CoreEntry(1, 4, "Sketra9.exe", "temp4.cab"), true,
         SumOf(newExecutable)},
        {"a chain: the last patch says",
         "NumFiles=2\r\n" + CoreEntry(1, 1, "Sketra9.exe", "temp7.cab") +
             CoreEntry(2, 1, "Sketra9.exe", "temp2.cab"),
         true, SumOf(newExecutable)},
        {"a delete leaves no build", "NumFiles=1\r\n" + CoreEntry(1, 3, "Sketra9.exe", nullptr),
         false, 0},
        {"no entry of it", "NumFiles=1\r\n" + CoreEntry(1, 4, "Readme.txt", "temp3.cab"), false, 0},
        {"an entry past NumFiles is none",
         "NumFiles=1\r\n" + CoreEntry(1, 4, "Readme.txt", "temp3.cab") +
             CoreEntry(2, 4, "Sketra9.exe", "temp3.cab"),
         false, 0},
        {"a later line of a key, which the updater never reads, is none",
         "NumFiles=1\r\n" + CoreEntry(1, 4, "Readme.txt", "temp3.cab") +
             "File1Dest=Sketra9.exe\r\nFile01Dest=Sketra9.exe\r\n",
         false, 0},
        {"an entry without an action is none",
         "NumFiles=1\r\n" + CoreEntry(1, 0, "Sketra9.exe", "temp3.cab"), false, 0},
        {"a damaged packed file", "NumFiles=1\r\n" + CoreEntry(1, 4, "Sketra9.exe", "temp5.cab"),
         false, 0},
        {"a packed file the store lacks",
         "NumFiles=1\r\n" + CoreEntry(1, 4, "Sketra9.exe", "temp9.cab"), false, 0},
        {"a patch too short for a trailer",
         "NumFiles=1\r\n" + CoreEntry(1, 1, "Sketra9.exe", "temp6.cab"), false, 0},
    };
    // A fresh prefix for each case, so no resources or unpacked files carry over.
    for (const Case& c : cases) {
        TestPrefix prefix;
        UseDataResources(
            prefix,
            {{1000, "[Build]\r\n"},
             {1001, "[Core]\r\n" + c.core + "[Tools]\r\nNumFiles=0\r\n"},
             {1002, store + StoreRecordBytes("abc") +
                        StoreRecordBytes(Packed(PatchFile(Block(0, 0, "x", 0), "between")))}});
        // A sentinel: a build must overwrite it, and no build must leave it.
        uint32_t sum = 0x12345678;
        EXPECT_EQ(MadeMainExecutableSum(0, &sum), c.made) << c.what;
        EXPECT_EQ(sum, c.made ? c.sum : 0x12345678u) << c.what;
    }
}

TEST(MadeBuild, AnUpdateWithoutItsResourcesSaysNothing) {
    TestPrefix prefix;
    // Only resource 1000 is present, with no file list and no store.
    UseDataResources(prefix, {{1000, "[Build]\r\n"}});
    uint32_t sum = 7;
    EXPECT_FALSE(MadeMainExecutableSum(0, &sum));
    EXPECT_EQ(sum, 7u);
}
