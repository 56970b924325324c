// A run whose entries failed puts back what the update applied: from the
// originals the walk kept beside the journal, with the folders it made for new
// names removed again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "apply/apply_sections.h"
#include "apply/journal.h"
#include "apply/restore.h"
#include "tests/support/journal_records.h"
#include "tests/support/patch_bytes.h"
#include "tests/support/sketra_run.h"

namespace fs = std::filesystem;

namespace {

const uint64_t kThisUpdate = 0x9abc;
const char kOriginals[] = "drive_c/Sketra/SKUpdate Originals";

// An installation in C:\Sketra and an update of four Core entries: a replace
// of a.dll (read-only), a new file two folders down, a delete of d.dll, and a
// last entry given by the case (one that fails, or one that applies).
struct RollbackTest : SketraRunTest {
    RollbackTest() : SketraRunTest(kThisUpdate) {}

    void SetUp() override {
        InstallInSketra(&folders);
        prefix.Write("drive_c/Sketra/a.dll", "old a");
        prefix.Write("drive_c/Sketra/d.dll", "old d");
        chmod(prefix.Host("drive_c/Sketra/a.dll").c_str(), 0444);
    }
    // Runs the update once; lastEntry is the fourth entry's keys. Returns the
    // failed count.
    int Apply(const std::string& lastEntry) {
        prefix.Write("drive_c/Temp/SKUpdate/temp2.cab", Packed("new a"));
        prefix.Write("drive_c/Temp/SKUpdate/temp3.cab", Packed("new p"));
        prefix.Write("drive_c/Temp/SKUpdate/temp4.cab", Packed("new e"));
        prefix.Write("drive_c/Temp/SKUpdate/temp1.cab",
                     "[Core]\r\nNumFiles=4\r\n"
                     "File1Flag=4\r\nFile1Dest=a.dll\r\nFile1CAB=temp2.cab\r\n"
                     "File2Flag=4\r\nFile2Dest=Plugins\\Sub\\p.dll\r\nFile2CAB=temp3.cab\r\n"
                     "File3Flag=3\r\nFile3Dest=d.dll\r\n" +
                         lastEntry);
        JournalLoad(journal, "C:\\Sketra");
        EXPECT_TRUE(JournalBegin(journal, &waits, "C:\\Sketra", "C:\\Sketra\\Backup\\", false));
        return ApplySections(folders, work, nullptr, journal, &waits);
    }
    int RollBack() {
        JournalBeginRollback(journal);
        int unrestored = RollBackEntries(journal, &waits, folders);
        JournalEndRollback(journal, &waits, unrestored);
        return unrestored;
    }
    bool ReadOnly(const char* relative) {
        struct stat st;
        return stat(prefix.Host(relative).c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
    }
};

const char kFailingEntry[] = "File4Flag=4\r\nFile4Dest=e.dll\r\nFile4CAB=missing.cab\r\n";
const char kGoodEntry[] = "File4Flag=4\r\nFile4Dest=e.dll\r\nFile4CAB=temp4.cab\r\n";

} // namespace

TEST_F(RollbackTest, PutsBackEveryEntryTheRunApplied) {
    ASSERT_EQ(Apply(kFailingEntry), 1);
    // Applied before the failure, each original kept without the target ever
    // being absent.
    EXPECT_EQ(prefix.Read("drive_c/Sketra/a.dll"), "new a");
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Plugins/Sub/p.dll"), "new p");
    EXPECT_FALSE(prefix.Exists("drive_c/Sketra/d.dll"));
    EXPECT_EQ(prefix.Read(std::string(kOriginals) + "/1"), "old a");
    EXPECT_EQ(prefix.Read(std::string(kOriginals) + "/3"), "old d");

    EXPECT_EQ(RollBack(), 0);
    EXPECT_EQ(prefix.Read("drive_c/Sketra/a.dll"), "old a");
    EXPECT_TRUE(ReadOnly("drive_c/Sketra/a.dll")) << "its attributes go back with it";
    EXPECT_EQ(prefix.Read("drive_c/Sketra/d.dll"), "old d");
    EXPECT_FALSE(fs::exists(prefix.Host("drive_c/Sketra/Plugins"))) << "the folders it made";
    EXPECT_FALSE(fs::exists(prefix.Host(kOriginals))) << "nothing needs the originals";
    std::string text = prefix.Read("drive_c/Sketra/SKUpdate Journal.txt");
    EXPECT_NE(text.find("\r\nfolder 2 Core|Plugins *"), std::string::npos);
    EXPECT_NE(text.find("\r\nfolder 2 Core|Plugins\\Sub *"), std::string::npos);
    EXPECT_NE(text.find("\r\nrollback *"), std::string::npos);
    EXPECT_NE(text.find("\r\nrolledback 0 *"), std::string::npos);
}

TEST_F(RollbackTest, TheNextRunAppliesTheWholeUpdateAndLeavesNothingBehind) {
    ASSERT_EQ(Apply(kFailingEntry), 1);
    ASSERT_EQ(RollBack(), 0);
    JournalFinish(journal, &waits, 1, "C:\\Sketra\\Backup\\");
    ASSERT_EQ(Apply(kGoodEntry), 0);
    JournalFinish(journal, &waits, 0, "C:\\Sketra\\Backup\\");
    EXPECT_EQ(prefix.Read("drive_c/Sketra/a.dll"), "new a");
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Plugins/Sub/p.dll"), "new p");
    EXPECT_EQ(prefix.Read("drive_c/Sketra/e.dll"), "new e");
    EXPECT_FALSE(prefix.Exists("drive_c/Sketra/d.dll"));
    EXPECT_FALSE(fs::exists(prefix.Host(kOriginals)));
    EXPECT_FALSE(prefix.Exists("drive_c/Sketra/SKUpdate Journal.txt"));
}

// What the put-back does with a target or an original that is not what the
// journal says: it never overwrites, and counts.
TEST_F(RollbackTest, LeavesAndCountsWhatItCannotVouchFor) {
    struct Case {
        const char* what;
        const char* file; // written after the run, relative to the prefix
        const char* bytes;
        const char* aDllAfter; // a.dll after the put-back
    } cases[] = {
        {"a.dll changed since", "drive_c/Sketra/a.dll", "the user's", "the user's"},
        {"a.dll's original changed", "drive_c/Sketra/SKUpdate Originals/1", "tampered", "new a"},
    };
    for (const Case& c : cases) {
        fs::remove_all(prefix.Host("drive_c/Sketra"));
        SetUp();
        ASSERT_EQ(Apply(kFailingEntry), 1) << c.what;
        fs::remove(prefix.Host(c.file)); // a new file: the original's link is broken
        prefix.Write(c.file, c.bytes);
        EXPECT_EQ(RollBack(), 1) << c.what;
        EXPECT_EQ(prefix.Read("drive_c/Sketra/a.dll"), c.aDllAfter) << c.what;
        EXPECT_EQ(prefix.Read("drive_c/Sketra/d.dll"), "old d") << c.what;
        EXPECT_FALSE(fs::exists(prefix.Host("drive_c/Sketra/Plugins"))) << c.what;
        // An original not put back stays for whoever looks into it.
        EXPECT_TRUE(fs::exists(prefix.Host(kOriginals))) << c.what;
    }
}

TEST_F(RollbackTest, ANewFolderIsNeverMadeThroughALink) {
    fs::create_directories(prefix.Host("drive_c/Elsewhere"));
    fs::create_directory_symlink(prefix.Host("drive_c/Elsewhere"),
                                 prefix.Host("drive_c/Sketra/Plugins"));
    EXPECT_EQ(Apply(kGoodEntry), 1);
    EXPECT_TRUE(fs::is_empty(prefix.Host("drive_c/Elsewhere")));
}
