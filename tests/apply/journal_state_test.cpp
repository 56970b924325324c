// The journal's state through a run's life and an undo's: each step moves it
// as the state table allows, what each state lists holds after every step, and
// the file says what the state says (a load of it finds the same). And the one
// change of a target, with and without a journal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "apply/journal.h"
#include "apply/undo_journal.h"
#include "core/file_fingerprint.h"
#include "tests/support/journal_records.h"
#include "tests/support/sketra_run.h"

namespace {

const uint64_t kThisUpdate = 0x4242;
const char kJournal[] = "drive_c/Sketra/SKUpdate Journal.txt";
const char kKept[] = "drive_c/Sketra/Backup/SKUpdate Journal.txt";
const char kOriginals[] = "drive_c/Sketra/SKUpdate Originals";

struct JournalStateTest : SketraRunTest {
    JournalStateTest() : SketraRunTest(kThisUpdate) {}

    void SetUp() override {
        InstallInSketra(&folders);
        prefix.Write("drive_c/Sketra/a.dll", "old a");
        prefix.Write("drive_c/Sketra/Backup/Log.txt", "");
    }
    // What a fresh load of the journal at path finds.
    JournalFinding FindingAt(const char* path) {
        Journal* other = NewJournal(kThisUpdate);
        JournalFinding finding = JournalLoadFile(other, path);
        EXPECT_TRUE(JournalStateHolds(other));
        FreeJournal(other);
        return finding;
    }
    // Replaces a.dll with bytes, made beside it as a run makes it.
    bool Replace(const std::string& bytes) {
        prefix.Write("drive_c/Sketra/a.dll.new", bytes);
        TargetChange change = {
            1, 4, "Core", "a.dll", "C:\\Sketra\\a.dll", "C:\\Sketra\\a.dll.new", Of(bytes)};
        return JournalChangeTarget(journal, &waits, change);
    }
};

} // namespace

// A run that ends with every entry done leaves nothing beside the
// installation; one that ends with failed entries leaves its journal, which
// the next run takes up where it stopped.
TEST_F(JournalStateTest, ARunMovesTheJournalThroughItsStates) {
    EXPECT_EQ(JournalLoad(journal, "C:\\Sketra"), kJournalNone);
    EXPECT_FALSE(JournalIsActive(journal));
    ASSERT_TRUE(JournalBegin(journal, &waits, "C:\\Sketra", "C:\\Sketra\\Backup\\", false));
    EXPECT_TRUE(JournalIsActive(journal));
    EXPECT_TRUE(JournalStateHolds(journal));
    ASSERT_TRUE(Replace("new a"));
    EXPECT_TRUE(JournalStateHolds(journal));
    JournalFinish(journal, &waits, 1, "C:\\Sketra\\Backup\\");
    EXPECT_FALSE(JournalIsActive(journal));
    EXPECT_TRUE(JournalStateHolds(journal));
    EXPECT_EQ(FindingAt("C:\\Sketra\\SKUpdate Journal.txt"), kJournalThisUnfinished);

    // The next run goes on with the same journal, its claims kept.
    EXPECT_EQ(JournalLoad(journal, "C:\\Sketra"), kJournalThisUnfinished);
    ASSERT_TRUE(JournalBegin(journal, &waits, "C:\\Sketra", "C:\\Sketra\\Backup\\", false));
    EXPECT_NE(JournalClaimOf(journal, 1, "Core", "a.dll"), nullptr);
    // Begun again while active: it stays this run's, whole.
    ASSERT_TRUE(JournalBegin(journal, &waits, "C:\\Sketra", "C:\\Sketra\\Backup\\", false));
    EXPECT_TRUE(JournalIsActive(journal));
    EXPECT_TRUE(JournalStateHolds(journal));
    JournalFinish(journal, &waits, 0, "C:\\Sketra\\Backup\\");
    EXPECT_FALSE(JournalIsActive(journal));
    EXPECT_TRUE(JournalStateHolds(journal));
    EXPECT_FALSE(prefix.Exists(kJournal));
    EXPECT_FALSE(prefix.Exists(kOriginals));
    EXPECT_EQ(prefix.Read("drive_c/Sketra/a.dll"), "new a");
}

// An undo takes the finished update's journal from the backup folder beside
// the installation, where a run finds an undo that has not ended, and puts it
// back with the backup once it has.
TEST_F(JournalStateTest, AnUndoMovesTheJournalAndItsState) {
    EXPECT_EQ(JournalLoad(journal, "C:\\Sketra"), kJournalNone);
    ASSERT_TRUE(JournalBegin(journal, &waits, "C:\\Sketra", "C:\\Sketra\\Backup\\", true));
    ASSERT_TRUE(Replace("new a"));
    JournalFinish(journal, &waits, 0, "C:\\Sketra\\Backup\\");
    EXPECT_TRUE(JournalStateHolds(journal));
    ASSERT_TRUE(prefix.Exists(kKept));
    EXPECT_FALSE(prefix.Exists(kJournal));

    ASSERT_EQ(JournalFindForUndo(journal, "C:\\Sketra", "C:\\Sketra\\Backup\\"), kUndoReady);
    ASSERT_TRUE(JournalBeginUndo(journal, "C:\\Sketra"));
    EXPECT_TRUE(JournalStateHolds(journal));
    EXPECT_FALSE(prefix.Exists(kKept));
    EXPECT_EQ(FindingAt("C:\\Sketra\\SKUpdate Journal.txt"), kJournalThisUndoing);
    EXPECT_FALSE(JournalIsActive(journal));

    JournalEndUndo(journal, &waits, 0, "C:\\Sketra\\Backup\\");
    EXPECT_TRUE(JournalStateHolds(journal));
    EXPECT_FALSE(prefix.Exists(kJournal));
    EXPECT_EQ(FindingAt("C:\\Sketra\\Backup\\SKUpdate Journal.txt"), kJournalThisFinished);
    // The journal in memory is where it now lies: a second undo finds it.
    EXPECT_EQ(JournalFindForUndo(journal, "C:\\Sketra", "C:\\Sketra\\Backup\\"), kUndoReady);
    EXPECT_TRUE(JournalStateHolds(journal));
}

// Only this update's journal, found for the undo, is undone: another's, or
// none, is left where it lies.
TEST_F(JournalStateTest, AnUndoRefusesAJournalNotThisUpdates) {
    JournalRecord update = {};
    update.kind = kJournalUpdate;
    update.update = 99;
    prefix.Write("drive_c/Sketra/Backup/SKUpdate Journal.txt", Line(update));
    EXPECT_EQ(JournalLoadFile(journal, "C:\\Sketra\\Backup\\SKUpdate Journal.txt"),
              kJournalOtherFinished);
    EXPECT_FALSE(JournalBeginUndo(journal, "C:\\Sketra"));
    EXPECT_TRUE(prefix.Exists(kKept));
    EXPECT_FALSE(prefix.Exists(kJournal));
    EXPECT_TRUE(JournalStateHolds(journal));
}

// One change of a target: the record before it, the original kept, "done"
// after it; without a journal only the change.
TEST_F(JournalStateTest, AChangeOfATargetWithAndWithoutAJournal) {
    struct Case {
        const char* what;
        bool journalled;
        bool present;       // a.dll is there before
        const char* bytes;  // the new file; null: a delete
        const char* target; // a.dll after, or "<absent>"
        const char* kept;   // the original kept, or "<absent>"
    } cases[] = {
        {"a replace", true, true, "new a", "new a", "old a"},
        {"a new file", true, false, "new a", "new a", "<absent>"},
        {"a delete", true, true, nullptr, "<absent>", "old a"},
        {"a delete of a file already gone", true, false, nullptr, "<absent>", "<absent>"},
        {"a replace without a journal", false, true, "new a", "new a", "<absent>"},
        {"a delete without a journal", false, true, nullptr, "<absent>", "<absent>"},
    };
    auto at = [this](const std::string& path) {
        return prefix.Exists(path) ? prefix.Read(path) : std::string("<absent>");
    };
    for (const Case& c : cases) {
        for (const char* path : {kJournal, kOriginals, "drive_c/Sketra/a.dll"}) {
            std::filesystem::remove_all(prefix.Host(path));
        }
        if (c.present) {
            prefix.Write("drive_c/Sketra/a.dll", "old a");
        }
        JournalLoad(journal, "C:\\Sketra");
        if (c.journalled) {
            ASSERT_TRUE(JournalBegin(journal, &waits, "C:\\Sketra", "C:\\Sketra\\Backup\\", false));
        }
        bool changed;
        if (c.bytes) {
            changed = Replace(c.bytes);
        } else {
            TargetChange change = {
                1, 3, "Core", "a.dll", "C:\\Sketra\\a.dll", nullptr, AbsentFingerprint()};
            changed = JournalChangeTarget(journal, &waits, change);
        }
        EXPECT_TRUE(changed) << c.what;
        EXPECT_EQ(at("drive_c/Sketra/a.dll"), c.target) << c.what;
        EXPECT_EQ(at(std::string(kOriginals) + "/1"), c.kept) << c.what;
        EXPECT_FALSE(prefix.Exists("drive_c/Sketra/a.dll.new")) << c.what;
        if (!c.journalled) {
            EXPECT_FALSE(prefix.Exists(kJournal)) << c.what;
            continue;
        }
        const std::string text = prefix.Read(kJournal);
        size_t entry = text.find("\r\nentry 1 "), done = text.find("\r\ndone 1 *");
        EXPECT_NE(entry, std::string::npos) << c.what;
        EXPECT_NE(done, std::string::npos) << c.what;
        EXPECT_LT(entry, done) << c.what << ": done after the record";
        const JournalEntry* claim = JournalClaimOf(journal, 1, "Core", "a.dll");
        ASSERT_NE(claim, nullptr) << c.what;
        EXPECT_EQ(claim->state, kEntryDone) << c.what;
        EXPECT_TRUE(SameFingerprint(claim->before, c.present ? Of("old a") : AbsentFingerprint()))
            << c.what;
        JournalFinish(journal, &waits, 1, "C:\\Sketra\\Backup\\");
        EXPECT_TRUE(JournalStateHolds(journal)) << c.what;
    }
}
