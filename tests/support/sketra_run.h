// What the tests of a walk with its journal share: a throwaway machine with an
// installation in C:\Sketra, the work folder's files, and a journal of one
// update.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "apply/apply.h"
#include "apply/journal.h"
#include "core/waiting_files.h"
#include "package/file_list.h"
#include "tests/support/journal_records.h"
#include "tests/support/test_prefix.h"

struct SketraRunTest : ::testing::Test {
    explicit SketraRunTest(uint64_t update) : journal(NewJournal(update)) {}
    ~SketraRunTest() override {
        FreeJournal(journal);
    }
    // Whatever a test drove, no move of the journal was refused and what its
    // state lists holds.
    void TearDown() override {
        EXPECT_TRUE(JournalStateHolds(journal));
    }
    SketraRunTest(const SketraRunTest&) = delete;
    SketraRunTest& operator=(const SketraRunTest&) = delete;

    TestPrefix prefix;
    FileWaits waits = {};
    FolderSet folders = {};
    const WorkFiles work = {"C:\\Temp\\SKUpdate\\", "C:\\Temp\\SKUpdate\\temp1.cab"};
    Journal* journal;
};
