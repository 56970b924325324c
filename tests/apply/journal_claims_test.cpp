// What a run does with each entry an earlier run's journal speaks of: the
// journal says what the entry's target held and will hold; the target says
// which of the two it holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "apply/apply_sections.h"
#include "apply/journal.h"
#include "core/file_fingerprint.h"
#include "format/journal_text.h"
#include "tests/support/journal_records.h"
#include "tests/support/patch_bytes.h"
#include "tests/support/sketra_run.h"

namespace {

const uint64_t kThisUpdate = 0x1234;

std::string UpdateLine(uint64_t update) {
    JournalRecord record = {};
    record.kind = kJournalUpdate;
    record.update = update;
    return Line(record);
}

// "entry 1 <flag> 0 <before> <after> <section>|<name>"
std::string EntryLine(const char* section, const char* name, const Fingerprint& before,
                      const Fingerprint& after, int flag = 4) {
    JournalRecord record = {};
    record.kind = kJournalEntry;
    record.number = 1;
    record.flag = flag;
    record.before = before;
    record.after = after;
    strcpy(record.section, section);
    strcpy(record.destination, name);
    return Line(record);
}

std::string DoneLine() {
    JournalRecord record = {};
    record.kind = kJournalDone;
    record.number = 1;
    return Line(record);
}

// An installation in C:\Sketra whose entry 1 turns a.dll from "old" into "new"
// (a replace) or deletes it.
struct JournalClaimsTest : SketraRunTest {
    JournalClaimsTest() : SketraRunTest(kThisUpdate) {}

    void SetUp() override {
        InstallInSketra(&folders);
        prefix.Write("drive_c/Temp/SKUpdate/temp2.cab", Packed("new"));
    }
    // Runs entry 1 over a journal holding text; the number of failed entries.
    int Run(const std::string& journalText, const char* target, int flag = 4) {
        prefix.Write("drive_c/Temp/SKUpdate/temp1.cab",
                     "[Core]\r\nNumFiles=1\r\nFile1Flag=" + std::to_string(flag) +
                         "\r\nFile1Dest=a.dll\r\nFile1CAB=temp2.cab\r\n");
        if (target) {
            prefix.Write("drive_c/Sketra/a.dll", target);
        }
        prefix.Write("drive_c/Sketra/SKUpdate Journal.txt", journalText);
        JournalLoad(journal, "C:\\Sketra");
        EXPECT_TRUE(JournalBegin(journal, &waits, "C:\\Sketra", "C:\\Sketra\\Backup\\", false));
        int failed = ApplySections(folders, work, nullptr, journal, &waits);
        JournalFinish(journal, &waits, failed, "C:\\Sketra\\Backup\\");
        return failed;
    }
    std::string Target() {
        return prefix.Exists("drive_c/Sketra/a.dll") ? prefix.Read("drive_c/Sketra/a.dll")
                                                     : "<absent>";
    }
};

} // namespace

TEST_F(JournalClaimsTest, ARecordIsTakenOnlyWhereTheTargetBearsItOut) {
    const std::string update = UpdateLine(kThisUpdate);
    const std::string recorded = update + EntryLine("Core", "a.dll", Of("old"), Of("new"));
    const std::string done = recorded + DoneLine();
    struct Case {
        const char* what;
        std::string journal;
        const char* target;
        int failed;
        const char* after;
    } cases[] = {
        {"no journal", "", "old", 0, "new"},
        {"no record of the entry", update, "old", 0, "new"},
        {"recorded, the rename never happened", recorded, "old", 0, "new"},
        {"recorded, the rename happened", recorded, "new", 0, "new"},
        {"done", done, "new", 0, "new"},
        // The old build reinstalled over an update that failed on another entry.
        {"done, but the target holds what the entry found", done, "old", 0, "new"},
        {"done, and the target changed since", done, "the user's", 1, "the user's"},
        {"recorded, and the target changed since", recorded, "the user's", 1, "the user's"},
        {"a record of another name for the same number",
         update + EntryLine("Core", "b.dll", Of("x"), Of("new")) + DoneLine(), "old", 0, "new"},
        {"a record of the same name in another section",
         update + EntryLine("Tools", "a.dll", Of("x"), Of("new")) + DoneLine(), "old", 0, "new"},
        {"another update's journal",
         UpdateLine(kThisUpdate + 1) + EntryLine("Core", "a.dll", Of("old"), Of("x")) + DoneLine(),
         "old", 0, "new"},
        {"a damaged record", update + EntryLine("Core", "a.dll", Of("old"), Of("new")).substr(1),
         "old", 0, "new"},
    };
    for (const Case& c : cases) {
        prefix.Write("drive_c/Temp/SKUpdate/temp2.cab", Packed("new"));
        EXPECT_EQ(Run(c.journal, c.target), c.failed) << c.what;
        EXPECT_EQ(Target(), c.after) << c.what;
    }
}

TEST_F(JournalClaimsTest, ADeleteIsJudgedByTheFileBeingThereOrNot) {
    const std::string done = UpdateLine(kThisUpdate) +
                             EntryLine("Core", "a.dll", Of("old"), AbsentFingerprint(), 3) +
                             DoneLine();
    struct Case {
        const char* what;
        const char* target;
        int failed;
        const char* after;
    } cases[] = {
        {"gone, as the entry left it", nullptr, 0, "<absent>"},
        {"back as the entry found it (reinstalled)", "old", 0, "<absent>"},
        {"back with other bytes", "the user's", 1, "the user's"},
    };
    for (const Case& c : cases) {
        prefix.Write("drive_c/Sketra/a.dll", "");
        std::remove(prefix.Host("drive_c/Sketra/a.dll").c_str());
        EXPECT_EQ(Run(done, c.target, 3), c.failed) << c.what;
        EXPECT_EQ(Target(), c.after) << c.what;
    }
}

// The start-up check takes an unknown main executable on the journal's word
// only when it is one the journal names.
TEST_F(JournalClaimsTest, TheMainExecutableIsKnownOnlyByItsOwnRecord) {
    prefix.Write("drive_c/Sketra/SKUpdate Journal.txt",
                 UpdateLine(kThisUpdate) +
                     EntryLine("Core", "Sketra9.exe", Of("old build"), Of("new build")));
    ASSERT_EQ(JournalLoad(journal, "C:\\Sketra"), kJournalThisUnfinished);
    EXPECT_TRUE(JournalKnowsMainExecutable(journal, Of("new build")));
    EXPECT_TRUE(JournalKnowsMainExecutable(journal, Of("old build")));
    EXPECT_FALSE(JournalKnowsMainExecutable(journal, Of("another build")));

    prefix.Write("drive_c/Sketra/SKUpdate Journal.txt",
                 UpdateLine(kThisUpdate) + EntryLine("Core", "a.dll", Of("old"), Of("new")));
    ASSERT_EQ(JournalLoad(journal, "C:\\Sketra"), kJournalThisUnfinished);
    EXPECT_FALSE(JournalKnowsMainExecutable(journal, Of("new")))
        << "a journal that names no main executable vouches for none";
}

// What a journal found in the install folder says of its update, record by
// record: another update's unfinished journal must keep reading as unfinished
// (the start-up check and the run refuse to go on over it), and an undo that
// began and did not end as one to finish.
TEST_F(JournalClaimsTest, EachRecordKindMovesTheFindingItsOwnWay) {
    auto simple = [](JournalRecordKind kind, int failed = 0) {
        JournalRecord record = {};
        record.kind = kind;
        record.failed = failed;
        return Line(record);
    };
    const std::string entry = EntryLine("Core", "a.dll", Of("old"), Of("new")) + DoneLine();
    const std::string self = UpdateLine(kThisUpdate) + entry, other = UpdateLine(99) + entry;
    struct Case {
        const char* what;
        std::string journal;
        JournalFinding finding;
        bool backupMade;
    } cases[] = {
        {"none", "", kJournalNone, false},
        {"begun", self, kJournalThisUnfinished, false},
        {"finished", self + simple(kJournalFinished), kJournalThisFinished, false},
        {"ended with failed entries", self + simple(kJournalFinished, 2), kJournalThisUnfinished,
         false},
        {"with a backup", UpdateLine(kThisUpdate) + simple(kJournalBackup) + entry,
         kJournalThisUnfinished, true},
        {"finished, with a backup",
         UpdateLine(kThisUpdate) + simple(kJournalBackup) + entry + simple(kJournalFinished),
         kJournalThisFinished, false},
        {"an undo begun", self + simple(kJournalFinished) + simple(kJournalUndo),
         kJournalThisUndoing, false},
        {"an undo of an unfinished run with a backup",
         UpdateLine(kThisUpdate) + simple(kJournalBackup) + entry + simple(kJournalUndo),
         kJournalThisUndoing, true},
        {"an undo ended",
         self + simple(kJournalFinished) + simple(kJournalUndo) + simple(kJournalUndone, 1),
         kJournalThisFinished, false},
        // A run with administrator rights left users' folders: the update is
        // not finished, and the next run of it recognises the build it left.
        {"users' folders left", self + simple(kJournalUsersLeft, 2), kJournalThisUnfinished, false},
        {"another update's, unfinished", other, kJournalOtherUnfinished, false},
        {"another update's, failed entries", other + simple(kJournalFinished, 1),
         kJournalOtherUnfinished, false},
        {"another update's, finished", other + simple(kJournalFinished), kJournalOtherFinished,
         false},
        {"no update line first", entry + UpdateLine(kThisUpdate), kJournalNone, false},
    };
    for (const Case& c : cases) {
        prefix.Write("drive_c/Sketra/SKUpdate Journal.txt", c.journal);
        EXPECT_EQ(JournalLoad(journal, "C:\\Sketra"), c.finding) << c.what;
        EXPECT_EQ(JournalBackupMade(journal), c.backupMade) << c.what;
        EXPECT_EQ(JournalLeftUsersOnly(journal), strcmp(c.what, "users' folders left") == 0)
            << c.what;
    }
    // A later run that changes anything ends what that run left.
    prefix.Write("drive_c/Sketra/SKUpdate Journal.txt",
                 self + simple(kJournalUsersLeft, 2) +
                     EntryLine("Core", "b.dll", Of("old"), Of("new")));
    JournalLoad(journal, "C:\\Sketra");
    EXPECT_FALSE(JournalLeftUsersOnly(journal));
}

// A journal loaded after another knows only its own records: what the first
// claimed of entries the second never reached is gone.
TEST_F(JournalClaimsTest, ALoadForgetsTheEntriesOfTheJournalBefore) {
    auto entryLine = [](int number, const char* name) {
        JournalRecord record = {};
        record.kind = kJournalEntry;
        record.number = number;
        record.flag = 4;
        record.before = Of("old");
        record.after = Of("new");
        strcpy(record.section, "Core");
        strcpy(record.destination, name);
        return Line(record);
    };
    const std::string update = UpdateLine(kThisUpdate);
    prefix.Write("drive_c/Sketra/SKUpdate Journal.txt",
                 update + entryLine(1, "a.dll") + entryLine(300, "z.dll"));
    JournalLoad(journal, "C:\\Sketra");
    ASSERT_TRUE(JournalBegin(journal, &waits, "C:\\Sketra", "C:\\Sketra\\Backup\\", false));
    ASSERT_NE(JournalClaimOf(journal, 300, "Core", "z.dll"), nullptr);

    prefix.Write("drive_c/Sketra/SKUpdate Journal.txt", update + entryLine(1, "a.dll"));
    JournalLoad(journal, "C:\\Sketra");
    ASSERT_TRUE(JournalBegin(journal, &waits, "C:\\Sketra", "C:\\Sketra\\Backup\\", false));
    EXPECT_NE(JournalClaimOf(journal, 1, "Core", "a.dll"), nullptr);
    EXPECT_EQ(JournalClaimOf(journal, 300, "Core", "z.dll"), nullptr);
    EXPECT_EQ(JournalNextClaimOn(journal, 1, "Core", "z.dll"), 0);
}
