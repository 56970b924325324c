/*
 * Tests UnpackPackedStore, which walks the records of the store resource, 1002, and writes each
 * one into the work folder as temp2.cab, temp3.cab and so on. After each file it calls the
 * progress callback with the count written so far. On failure it returns false and shows one
 * message naming the step that failed: opening the store, creating or writing a temp file, or
 * reading a record. Files already written stay.
 */
#include "package/unpack_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/patch_bytes.h"
#include "tests/support/resources.h"
#include "tests/support/test_prefix.h"

namespace {

// The callback receives only a count, so the counts are collected here; SetUp clears them.
std::vector<int> g_positions;

void RecordPosition(int filesWritten) {
    g_positions.push_back(filesWritten);
}

class UnpackTest : public ::testing::Test {
  protected:
    TestPrefix prefix;

    void SetUp() override {
        g_positions.clear();
        // Writing a file here makes the work folder exist before any unpacking.
        prefix.Write("drive_c/Temp/SKUpdate/SKUpdate.ini", "");
    }
    bool Unpack(const std::string& store) {
        UseDataResources(prefix, {{1000, "descriptor"}, {1002, store}});
        return UnpackPackedStore(0, OsFindDataResource(0, 1002), "C:\\Temp\\SKUpdate\\",
                                 RecordPosition);
    }
    std::string Work(const std::string& name) {
        return prefix.Read("drive_c/Temp/SKUpdate/" + name);
    }
};

} // namespace

TEST_F(UnpackTest, WritesNumberedFilesAndReplacesOldOnes) {
    // A longer stale file must be replaced whole: the empty record below leaves temp3.cab empty,
    // not holding the old bytes.
    prefix.Write("drive_c/Temp/SKUpdate/temp3.cab", "a longer stale file from an earlier run");
    ASSERT_TRUE(
        Unpack(StoreRecordBytes("first") + StoreRecordBytes("") + StoreRecordBytes("third")));
    EXPECT_EQ(Work("temp2.cab"), "first");
    EXPECT_EQ(Work("temp3.cab"), ""); // a record of length 0 still takes its number
    EXPECT_EQ(Work("temp4.cab"), "third");
    EXPECT_FALSE(prefix.Exists("drive_c/Temp/SKUpdate/temp5.cab"));
    // One call after each file, with counts 1, 2 and 3.
    EXPECT_EQ(g_positions, (std::vector<int>{1, 2, 3})); // the bar follows each file
    EXPECT_TRUE(prefix.Messages().empty());
}

// No records means no files, no messages and success.
TEST_F(UnpackTest, AnEmptyStoreUnpacksNothingAndSucceeds) {
    EXPECT_TRUE(Unpack(""));
    EXPECT_TRUE(prefix.Messages().empty());
}

// Each case on its own machine, one after the other (never one inside another).
TEST(UnpackFailures, ShowTheirMessage) {
    struct Case {
        const char* what;
        std::string store;
        const char* message;
    } cases[] = {
        {"length past the end", StoreRecordBytes("ok") + std::string("\x09\0\0\0abc", 7),
         "Sketra Patch: Error reading main File"},
        {"cut length field", StoreRecordBytes("ok") + std::string("\x01", 1),
         "Sketra Patch: Error reading main File"},
    };
    for (const Case& c : cases) {
        // A new prefix for each case, so each one sees only its own message.
        TestPrefix fresh;
        UseDataResources(fresh, {{1002, c.store}});
        fresh.Write("drive_c/Temp/SKUpdate/x", "");
        EXPECT_FALSE(
            UnpackPackedStore(0, OsFindDataResource(0, 1002), "C:\\Temp\\SKUpdate\\", nullptr))
            << c.what;
        EXPECT_EQ(fresh.Messages(), std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(fresh.Read("drive_c/Temp/SKUpdate/temp2.cab"), "ok")
            << c.what; // written ones stay
    }
}

TEST_F(UnpackTest, AShortWriteIsReported) {
    // Makes the second record's write short. It is unset right after, so later tests run without
    // the fault.
    setenv("SKUPDATE_FAULT", "write:2", 1); // the second record's write comes back short
    bool result = Unpack(StoreRecordBytes("first") + StoreRecordBytes("second"));
    unsetenv("SKUPDATE_FAULT");
    EXPECT_FALSE(result);
    EXPECT_EQ(prefix.Messages(),
              std::vector<std::string>{"Sketra Patch: Error writting temp File"});
    // The first record was written before the fault and stays.
    EXPECT_EQ(Work("temp2.cab"), "first");
}

TEST_F(UnpackTest, MissingStoreAndUnwritableFolder) {
    UseDataResources(prefix, {{1000, "descriptor"}});
    OsResource missing = OsFindDataResource(0, 1002);
    // A missing resource comes back as 0, and unpacking it fails at the step of opening the store.
    EXPECT_EQ(missing, 0);
    EXPECT_FALSE(UnpackPackedStore(0, missing, "C:\\Temp\\SKUpdate\\", nullptr));
    // A successful run in between adds no message, so exactly two messages are expected.
    EXPECT_TRUE(Unpack(StoreRecordBytes("x")));
    EXPECT_FALSE(
        UnpackPackedStore(0, OsFindDataResource(0, 1002), "C:\\No Such Folder\\", nullptr));
    EXPECT_EQ(prefix.Messages(),
              (std::vector<std::string>{"Sketra Patch: Error Opening main File",
                                        "Sketra Patch: Error creating temp File"}));
}
