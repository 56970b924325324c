#include "core/waiting_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/host/host.h"
#include "tests/support/test_prefix.h"

namespace {

// The host's fault injection stands in for another process holding a file.
struct WaitingFilesTest : ::testing::Test {
    TestPrefix prefix;
    FileWaits waits = {};
    void SetUp() override {
        HostResetFaults();
        setenv("SKUPDATE_FAST_SLEEP", "1", 1);
        prefix.Write("drive_c/App/Core.dll", "old");
        prefix.Write("drive_c/App/Core.dllTemp", "new");
    }
    void TearDown() override {
        unsetenv("SKUPDATE_FAULT");
        unsetenv("SKUPDATE_FAST_SLEEP");
        HostResetFaults();
    }
    void Fault(const char* faults) {
        HostResetFaults();
        setenv("SKUPDATE_FAULT", faults, 1);
    }
};

} // namespace

TEST_F(WaitingFilesTest, ALockThatPassesIsWaitedOut) {
    Fault("rename:1*2"); // held for two tries, free at the third
    EXPECT_TRUE(ReplaceFileWaiting(&waits, "C:\\App\\Core.dllTemp", "C:\\App\\Core.dll"));
    EXPECT_EQ(prefix.Read("drive_c/App/Core.dll"), "new");
    EXPECT_EQ(waits.spent, 50u + 100u);
}

TEST_F(WaitingFilesTest, AFileThatStaysLockedFailsWithinTheBound) {
    Fault("rename:1*1000,delete:1*1000,copy:1*1000,open:1*1000");
    EXPECT_FALSE(ReplaceFileWaiting(&waits, "C:\\App\\Core.dllTemp", "C:\\App\\Core.dll"));
    EXPECT_EQ(OsLastError(), kOsErrorAccessDenied);
    EXPECT_EQ(waits.spent, kLockWaitPerOperation);
    EXPECT_EQ(prefix.Read("drive_c/App/Core.dll"), "old");
    // Every operation waits its share until the run's bound is spent; then
    // they fail at once.
    for (int i = 0; i < 30; ++i) {
        EXPECT_FALSE(DeleteFileWaiting(&waits, "C:\\App\\Core.dll"));
        EXPECT_LE(waits.spent, kLockWaitPerRun);
    }
    EXPECT_GT(waits.spent, kLockWaitPerRun - kLockWaitPerOperation);
    uint32_t spent = waits.spent;
    EXPECT_EQ(OpenReadWaiting(&waits, "C:\\App\\Core.dll"), kOsNoFile);
    EXPECT_EQ(waits.spent, spent);
}

TEST_F(WaitingFilesTest, WhatNoWaitCanMendIsNotTriedAgain) {
    struct Case {
        const char* what;
        const char* faults;
        bool (*operation)(FileWaits* budget);
    } cases[] = {
        // Access denied where no file exists: a folder the process may not
        // write, which waiting does not change.
        {"a create refused in the folder", "create:1*1000",
         [](FileWaits* budget) { return CreateWaiting(budget, "C:\\App\\New.dll") != kOsNoFile; }},
        {"a full disk", "copy:1*1000",
         [](FileWaits* budget) {
             return CopyFileWaiting(budget, "C:\\App\\Core.dll", "C:\\App\\Copy.dll");
         }},
        {"a file that is not there", "",
         [](FileWaits* budget) { return DeleteFileWaiting(budget, "C:\\App\\Missing.dll"); }},
        {"a flush of a file that is not there", "",
         [](FileWaits* budget) { return FlushFileWaiting(budget, "C:\\App\\Missing.dll"); }},
        // A read-only file refuses for good.
        {"a copy over a read-only file", "",
         [](FileWaits* budget) {
             OsSetReadOnly("C:\\App\\Core.dll");
             bool copied = CopyFileWaiting(budget, "C:\\App\\Core.dllTemp", "C:\\App\\Core.dll");
             OsSetNormalAttributes("C:\\App\\Core.dll");
             return copied;
         }},
        {"a delete of a read-only file refused", "delete:1*1000",
         [](FileWaits* budget) {
             OsSetReadOnly("C:\\App\\Core.dll");
             bool deleted = DeleteFileWaiting(budget, "C:\\App\\Core.dll");
             OsSetNormalAttributes("C:\\App\\Core.dll");
             return deleted;
         }},
    };
    for (const Case& c : cases) {
        Fault(c.faults);
        waits = {};
        EXPECT_FALSE(c.operation(&waits)) << c.what;
        EXPECT_EQ(waits.spent, 0u) << c.what;
    }
}

// A rename onto a name that does not exist yet (a journal moved into the backup
// folder) is held by its source: that lock is waited out too.
TEST_F(WaitingFilesTest, ARenameIsWaitedOutWhicheverNameIsHeld) {
    Fault("rename:1");
    EXPECT_TRUE(ReplaceFileWaiting(&waits, "C:\\App\\Core.dllTemp", "C:\\App\\Moved.dll"));
    EXPECT_EQ(prefix.Read("drive_c/App/Moved.dll"), "new");
    EXPECT_EQ(waits.spent, 50u);
}

TEST_F(WaitingFilesTest, AFlushWaitsForTheFileAndNeverMakesOne) {
    Fault("openwrite:1*2");
    EXPECT_TRUE(FlushFileWaiting(&waits, "C:\\App\\Core.dllTemp"));
    EXPECT_EQ(waits.spent, 50u + 100u);
    EXPECT_EQ(prefix.Read("drive_c/App/Core.dllTemp"), "new");
    EXPECT_FALSE(FlushFileWaiting(&waits, "C:\\App\\Gone.dllTemp"));
    EXPECT_EQ(OsLastError(), kOsErrorFileNotFound);
    EXPECT_FALSE(prefix.Exists("drive_c/App/Gone.dllTemp"));
}

TEST_F(WaitingFilesTest, AFileHeldOpenByAnotherProcessIsASharingViolation) {
    // An exclusive open stands for another process holding the file.
    OsFile held = OsFileOpenRead("C:\\App\\Core.dll");
    ASSERT_NE(held, kOsNoFile);
    EXPECT_FALSE(ReplaceFileWaiting(&waits, "C:\\App\\Core.dllTemp", "C:\\App\\Core.dll"));
    EXPECT_EQ(OsLastError(), kOsErrorSharingViolation);
    EXPECT_EQ(waits.spent, kLockWaitPerOperation);
    OsFileClose(held);
    EXPECT_TRUE(ReplaceFileWaiting(&waits, "C:\\App\\Core.dllTemp", "C:\\App\\Core.dll"));
}

namespace {

// Writes the updater's new file for Core.dll and closes it, as an expansion
// does; the scanner stand-in holds it from that close.
void WriteNewFile(const char* path) {
    OsFile file = OsFileCreate(path);
    ASSERT_NE(file, kOsNoFile);
    uint32_t written = 0;
    ASSERT_TRUE(OsFileWrite(file, "new", 3, &written));
    OsFileClose(file);
}

// One change as the journal makes it: the new file flushed, then renamed
// over the target, with the new file the updater's own.
bool ChangeWithOwnFile(FileWaits* waits, const char* newFile, const char* target) {
    BeginOwnFile(waits, newFile);
    bool changed =
        FlushFileWaiting(waits, newFile) && ReplaceFileInOrderWaiting(waits, newFile, target);
    EndOwnFile(waits);
    return changed;
}

} // namespace

// An on-access scanner holds every new file for 1.5 s after it is written:
// more, over a run's files, than the run's whole budget. The holds are the
// files' own, and the run goes on.
TEST_F(WaitingFilesTest, AScannersHoldsOnTheUpdatersNewFilesCostTheRunNothing) {
    setenv("SKUPDATE_SCANNER", "1500", 1);
    std::string log = prefix.Root() + "/scanner.txt";
    setenv("SKUPDATE_SCANNER_LOG", log.c_str(), 1);
    const int kFiles = 25; // 75 s of holds
    for (int i = 0; i < kFiles; ++i) {
        WriteNewFile("C:\\App\\Core.dllTemp");
        ASSERT_TRUE(ChangeWithOwnFile(&waits, "C:\\App\\Core.dllTemp", "C:\\App\\Core.dll"))
            << "file " << i << ": error " << OsLastError();
        EXPECT_EQ(waits.spent, 0u);
    }
    unsetenv("SKUPDATE_SCANNER");
    unsetenv("SKUPDATE_SCANNER_LOG");
    EXPECT_EQ(prefix.Read("drive_c/App/Core.dll"), "new");
    std::string held = prefix.Read("scanner.txt");
    // Each file was held twice: once written, once flushed (a handle that
    // could write, closed), so the flush and the rename each met a hold.
    EXPECT_EQ(std::count(held.begin(), held.end(), '\n'), 2 * kFiles);
}

// The failure names the file found held, and each hold is charged where it
// belongs: the target's (a program the user runs) to the run, the new file's
// to its own bounded budget.
TEST_F(WaitingFilesTest, AHoldOutlastingItsBudgetNamesTheFileHeld) {
    OsFile target = OsFileOpenRead("C:\\App\\Core.dll");
    ASSERT_NE(target, kOsNoFile);
    EXPECT_FALSE(ChangeWithOwnFile(&waits, "C:\\App\\Core.dllTemp", "C:\\App\\Core.dll"));
    EXPECT_EQ(OsLastError(), kOsErrorSharingViolation);
    EXPECT_STREQ(waits.failedOn, "C:\\App\\Core.dll");
    EXPECT_EQ(waits.spent, kLockWaitPerOperation);
    OsFileClose(target);

    waits = {};
    setenv("SKUPDATE_SCANNER", "60000", 1); // a hold no budget outlasts
    WriteNewFile("C:\\App\\Core.dllTemp");
    unsetenv("SKUPDATE_SCANNER");
    EXPECT_FALSE(ChangeWithOwnFile(&waits, "C:\\App\\Core.dllTemp", "C:\\App\\Core.dll"));
    EXPECT_EQ(OsLastError(), kOsErrorSharingViolation);
    EXPECT_STREQ(waits.failedOn, "C:\\App\\Core.dllTemp");
    EXPECT_EQ(waits.spent, 0u);
    EXPECT_EQ(prefix.Read("drive_c/App/Core.dll"), "old");

    // A write that fails names its own file: a copy's destination, whose
    // volume is the one that is full.
    waits = {};
    prefix.Write("drive_c/Kept/other", "");
    setenv("SKUPDATE_DISK_FULL_AFTER", "0", 1);
    HostResetFaults();
    EXPECT_FALSE(CopyFileWaiting(&waits, "C:\\App\\Core.dll", "C:\\Kept\\1"));
    unsetenv("SKUPDATE_DISK_FULL_AFTER");
    EXPECT_EQ(OsLastError(), kOsErrorDiskFull);
    EXPECT_STREQ(waits.failedOn, "C:\\Kept\\1");
}
