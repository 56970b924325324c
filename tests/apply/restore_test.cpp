// The undo's restore: what each record of the journal puts back, and what it
// leaves as it is.
#include "apply/restore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apply/journal.h"
#include "core/file_fingerprint.h"
#include "format/journal_text.h"
#include "tests/support/journal_records.h"
#include "tests/support/test_prefix.h"

namespace {

// Every record carries this value, so a journal made with NewJournal(kThisUpdate) takes them as
// this update's.
const uint64_t kThisUpdate = 0x5678;

std::string Simple(JournalRecordKind kind) {
    JournalRecord record = {};
    record.kind = kind;
    record.update = kThisUpdate;
    return Line(record);
}

// An entry names a section and a destination relative to that section's folder, never a full path,
// with the fingerprints of its target before and after the update.
std::string Entry(int number, const char* section, const char* name, const Fingerprint& before,
                  const Fingerprint& after, uint32_t attributes = 0) {
    JournalRecord record = {};
    record.kind = kJournalEntry;
    record.number = number;
    record.flag = 4;
    record.attributes = attributes;
    record.before = before;
    record.after = after;
    strcpy(record.section, section);
    strcpy(record.destination, name);
    return Line(record);
}

// An installation in C:\Sketra (templates in C:\Templates) with its backup
// folder, and a journal of this update kept there.
struct RestoreTest : ::testing::Test {
    TestPrefix prefix;
    FileWaits waits = {};
    FolderSet folders = {};
    // One journal per test; TearDown checks that its state still holds before freeing it.
    Journal* journal = NewJournal(kThisUpdate);

    void SetUp() override {
        InstallInSketra(&folders);
        // Gives the template section a folder outside the installation, beside the Core, Tools and
        // Backup folders.
        strcpy(folders.folders[kSectionTemplate], "C:\\Templates");
        prefix.Write("drive_c/Sketra/Backup/Log.txt", "");
        prefix.Write("drive_c/Templates/.keep", "");
    }
    void TearDown() override {
        EXPECT_TRUE(JournalStateHolds(journal));
        FreeJournal(journal);
    }
    // Puts the entries after an update record and a backup record, so each of them counts as
    // backed up. Returns the count of entries left unrestored.
    int Restore(const std::string& records) {
        prefix.Write("drive_c/Sketra/Backup/SKUpdate Journal.txt",
                     Simple(kJournalUpdate) + Simple(kJournalBackup) + records);
        EXPECT_NE(JournalLoadFile(journal, "C:\\Sketra\\Backup\\SKUpdate Journal.txt"),
                  kJournalNone);
        return RestoreFromBackup(journal, &waits, folders, "C:\\Sketra\\Backup\\");
    }
    // Returns "<absent>" for a missing file so the cases can compare absence as a string.
    std::string At(const std::string& path) {
        return prefix.Exists(path) ? prefix.Read(path) : "<absent>";
    }
};

} // namespace

// A target is put back only when it still matches the "after" fingerprint and the backup copy
// matches "before". One already holding "before" counts as done. Any other mismatch leaves the
// file and adds one to the count.
TEST_F(RestoreTest, PutsBackOnlyWhatTheUpdateLeft) {
    struct Case {
        const char* what;
        Fingerprint before, after;
        const char* now;  // the target's bytes, or null: absent
        const char* copy; // the backup's copy, or null
        int unrestored;
        const char* then;
    } cases[] = {
        {"replaced, as the update left it", Of("old"), Of("new"), "new", "old", 0, "old"},
        {"replaced, and rewritten since", Of("old"), Of("new"), "the user's", "old", 1,
         "the user's"},
        {"already put back", Of("old"), Of("new"), "old", "old", 0, "old"},
        {"added, as the update left it", AbsentFingerprint(), Of("new"), "new", nullptr, 0,
         "<absent>"},
        {"added, and rewritten since", AbsentFingerprint(), Of("new"), "the user's", nullptr, 1,
         "the user's"},
        {"deleted, still gone", Of("old"), AbsentFingerprint(), nullptr, "old", 0, "old"},
        {"deleted, and made again since", Of("old"), AbsentFingerprint(), "the user's", "old", 1,
         "the user's"},
        {"replaced, its copy not the bytes found", Of("old"), Of("new"), "new", "other", 1, "new"},
    };
    for (const Case& c : cases) {
        // Both files are cleared first so that no case sees what the one before it left.
        std::remove(prefix.Host("drive_c/Sketra/a.dll").c_str());
        std::remove(prefix.Host("drive_c/Sketra/Backup/a.dll").c_str());
        if (c.now) {
            prefix.Write("drive_c/Sketra/a.dll", c.now);
        }
        if (c.copy) {
            prefix.Write("drive_c/Sketra/Backup/a.dll", c.copy);
        }
        EXPECT_EQ(Restore(Entry(1, "Core", "a.dll", c.before, c.after)), c.unrestored) << c.what;
        EXPECT_EQ(At("drive_c/Sketra/a.dll"), c.then) << c.what;
        // A put-back leaves no temporary file beside the target.
        EXPECT_FALSE(prefix.Exists("drive_c/Sketra/a.dllTemp")) << c.what;
    }
}

// "Tools\x.dll" and "x.dll" share the copy "x.dll" in the backup folder: the
// later backup holds the Tools file's original, and the other is reported,
// never restored from those bytes.
TEST_F(RestoreTest, ASharedBackupNameRestoresOnlyTheOneItHolds) {
    prefix.Write("drive_c/Sketra/x.dll", "new core");
    prefix.Write("drive_c/Sketra/Sketra Tools/Sub/x.dll", "new tool");
    prefix.Write("drive_c/Sketra/Backup/x.dll", "old tool");
    // The copy holds "old tool", which matches only the Tools entry's before, so the Core entry is
    // the one counted.
    EXPECT_EQ(Restore(Entry(1, "Core", "x.dll", Of("old core"), Of("new core")) +
                      Entry(2, "Tools", "Sub\\x.dll", Of("old tool"), Of("new tool"))),
              1);
    EXPECT_EQ(At("drive_c/Sketra/x.dll"), "new core");
    EXPECT_EQ(At("drive_c/Sketra/Sketra Tools/Sub/x.dll"), "old tool");
}

// Entries changed before the first run that made a backup have no copy.
TEST_F(RestoreTest, EntriesBeforeTheFirstBackupStayAsTheyAre) {
    prefix.Write("drive_c/Sketra/a.dll", "new a");
    prefix.Write("drive_c/Sketra/b.dll", "new b");
    prefix.Write("drive_c/Sketra/Backup/b.dll", "old b");
    // The backup record sits between the two entries, so only entry 2 has a copy to restore from.
    prefix.Write("drive_c/Sketra/Backup/SKUpdate Journal.txt",
                 Simple(kJournalUpdate) + Entry(1, "Core", "a.dll", Of("old a"), Of("new a")) +
                     Simple(kJournalBackup) + Entry(2, "Core", "b.dll", Of("old b"), Of("new b")));
    ASSERT_NE(JournalLoadFile(journal, "C:\\Sketra\\Backup\\SKUpdate Journal.txt"), kJournalNone);
    // Only the entry after the backup record is counted as journalled.
    EXPECT_EQ(CountJournalledEntries(journal), 1);
    // Entry 1 is neither restored nor counted as unrestored.
    EXPECT_EQ(RestoreFromBackup(journal, &waits, folders, "C:\\Sketra\\Backup\\"), 0);
    EXPECT_EQ(At("drive_c/Sketra/a.dll"), "new a");
    EXPECT_EQ(At("drive_c/Sketra/b.dll"), "old b");
}

TEST_F(RestoreTest, ARestoredFileGetsBackItsAttributes) {
    prefix.Write("drive_c/Sketra/a.dll", "new");
    prefix.Write("drive_c/Sketra/Backup/a.dll", "old");
    // The restored file takes its attributes from the entry's record, here read-only.
    EXPECT_EQ(Restore(Entry(1, "Core", "a.dll", Of("old"), Of("new"), kOsAttributeReadOnly)), 0);
    EXPECT_EQ(At("drive_c/Sketra/a.dll"), "old");
    EXPECT_EQ(OsGetAttributes("C:\\Sketra\\a.dll"), kOsAttributeReadOnly);
    // A copy an earlier updater left read-only is put back all the same.
    prefix.Write("drive_c/Sketra/b.dll", "new");
    prefix.Write("drive_c/Sketra/Backup/b.dll", "old");
    // The backup copy is read-only, yet the restore still succeeds. The target ends with the
    // record's attributes (none), not the copy's.
    OsSetReadOnly("C:\\Sketra\\Backup\\b.dll");
    EXPECT_EQ(Restore(Entry(1, "Core", "b.dll", Of("old"), Of("new"))), 0);
    EXPECT_EQ(At("drive_c/Sketra/b.dll"), "old");
    EXPECT_EQ(OsGetAttributes("C:\\Sketra\\b.dll"), 0u);
    EXPECT_FALSE(prefix.Exists("drive_c/Sketra/b.dllTemp"));
}

// A journal names entries, never paths: whatever it says, nothing outside the
// installation's folders is touched.
TEST_F(RestoreTest, ARecordThatLeadsOutOfTheFoldersTouchesNothing) {
    prefix.Write("drive_c/Outside.txt", "new");
    prefix.Write("drive_c/Sketra/Backup/Outside.txt", "old");
    // Each of the three entries is refused and counted: one climbs out of the installation with
    // "..", one names an unknown section, and one names the Dict section.
    EXPECT_EQ(Restore(Entry(1, "Core", "..\\Outside.txt", Of("old"), Of("new")) +
                      Entry(2, "Nowhere", "Outside.txt", Of("old"), Of("new")) +
                      Entry(3, "Dict", "Outside.txt", Of("old"), Of("new"))),
              3);
    EXPECT_EQ(At("drive_c/Outside.txt"), "new");
    // No refused entry creates a file inside the installation either.
    EXPECT_EQ(At("drive_c/Sketra/Outside.txt"), "<absent>");
}
