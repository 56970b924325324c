#include "apply/apply_sections.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "tests/support/journal_records.h"
#include "tests/support/patch_bytes.h"
#include "tests/support/test_prefix.h"

namespace {

// The entry number the walk last told.
int g_shown = -1;

void Show(int number) {
    g_shown = number;
}

// An installation in C:\Sketra with the work folder C:\Temp\SKUpdate\.
struct ApplySectionsTest : ::testing::Test {
    TestPrefix prefix;
    FileWaits waits = {};
    FolderSet folders = {};
    const WorkFiles work = {"C:\\Temp\\SKUpdate\\", "C:\\Temp\\SKUpdate\\temp1.cab"};
    const char* backupFolder = nullptr;
    int Apply() {
        g_shown = -1;
        return ApplySections(folders, work, backupFolder, nullptr, &waits, false, kWalkAll, Show);
    }
    void SetUp() override {
        InstallInSketra(&folders);
        strcpy(folders.folders[kSectionUser], "C:\\Sketra\\User");
        strcpy(folders.folders[kSectionFilters], "C:\\Sketra\\Sketra Filters");
        strcpy(folders.folders[kSectionTutorial], "C:\\Sketra\\Tutorial");
        strcpy(folders.folders[kSectionData], "C:\\Sketra\\DATA");
        strcpy(folders.folders[kSectionExtras], "C:\\Sketra\\Extras");
        prefix.Write("drive_c/Sketra/Sketra9.exe", "old exe");
        prefix.Write("drive_c/Sketra/Sketra Tools/Old.dll", "old tool");
        prefix.Write("drive_c/Sketra/Sketra Tools/Keep.dll", "keep");
        prefix.Write("drive_c/Sketra/Tutorial/Lesson.txt", "old lesson");
        prefix.Write("drive_c/Sketra/Core.dll", "0123456789");
        prefix.Write("drive_c/Temp/SKUpdate/SKUpdate.ini", "");
    }
    void FileList(const std::string& text) {
        prefix.Write("drive_c/Temp/SKUpdate/temp1.cab", text);
    }
    void Work(const std::string& name, const std::string& bytes) {
        prefix.Write("drive_c/Temp/SKUpdate/" + name, bytes);
    }
    std::string Installed(const std::string& path) {
        return prefix.Exists("drive_c/Sketra/" + path) ? prefix.Read("drive_c/Sketra/" + path)
                                                       : "<absent>";
    }
    // Every file and folder of the installation, with a file's bytes.
    std::map<std::string, std::string> Installation() const {
        std::map<std::string, std::string> found;
        const std::filesystem::path root = prefix.Host("drive_c/Sketra");
        for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
            std::string relative = item.path().lexically_relative(root).string();
            found[relative] =
                item.is_directory() ? "<folder>" : prefix.Read("drive_c/Sketra/" + relative);
        }
        return found;
    }
};

} // namespace

TEST_F(ApplySectionsTest, AppliesEveryActionWithOneNumberingAcrossSections) {
    // The template and help folders are empty: those sections are not walked,
    // but their entries keep their numbers (4 to 6), so "Tutorial" reads its own 7.
    FileList("[Core]\r\nNumFiles=2\r\n"
             "File1Flag=4\r\nFile1Dest=Sketra9.exe\r\nFile1CAB=temp2.cab\r\n"
             "File2Flag=1\r\nFile2Dest=Core.dll\r\nFile2CAB=temp3.cab\r\n"
             "[Tools]\r\nNumFiles=1\r\nFile3Flag=3\r\nFile3Dest=Old.dll\r\n"
             "[Template]\r\nNumFiles=2\r\nFile4Flag=4\r\nFile4Dest=a.tpl\r\nFile4CAB=temp4.cab\r\n"
             "[Help]\r\nNumFiles=1\r\nFile6Flag=4\r\nFile6Dest=Lesson.txt\r\nFile6CAB=temp5.cab\r\n"
             "[Tutorial]\r\nNumFiles=1\r\nFile7Flag=2\r\nFile7Dest=Lesson.txt\r\nFile7CAB=temp6."
             "cab\r\n");
    Work("temp2.cab", Packed("new exe"));
    Work("temp3.cab", Packed(PatchFile(Block(0, 4, "new", 8) + ShortRun(1, '!'), "0123new8!")));
    Work("temp6.cab", Packed("new lesson"));
    ASSERT_EQ(Apply(), 0);

    EXPECT_EQ(Installed("Sketra9.exe"), "new exe");
    EXPECT_EQ(Installed("Core.dll"), "0123new8!");
    EXPECT_EQ(Installed("Sketra Tools/Old.dll"), "<absent>");
    EXPECT_EQ(Installed("Sketra Tools/Keep.dll"), "keep");
    EXPECT_EQ(Installed("Tutorial/Lesson.txt"), "new lesson");
    EXPECT_EQ(g_shown, 8);
    // Packed files are gone once used; no temporary file is left anywhere.
    EXPECT_FALSE(prefix.Exists("drive_c/Temp/SKUpdate/temp2.cab"));
    EXPECT_FALSE(prefix.Exists("drive_c/Temp/SKUpdate/temp3.cab_"));
    EXPECT_FALSE(prefix.Exists("drive_c/Sketra/Sketra9.exeTemp"));
    EXPECT_FALSE(prefix.Exists("drive_c/Sketra/Core.dllTemp"));
    EXPECT_TRUE(prefix.Exists("drive_c/Sketra/DATA"));            // made even without entries
    EXPECT_FALSE(prefix.Exists("drive_c/Sketra/Backup/Log.txt")); // backup off: no log
}

TEST_F(ApplySectionsTest, SkippedFlagsStillTakeTheirNumbers) {
    FileList("[Core]\r\nNumFiles=4\r\n"
             "File1Flag=0\r\nFile1Dest=Sketra9.exe\r\nFile1CAB=temp2.cab\r\n"
             "File2Flag=x\r\nFile2Dest=Sketra9.exe\r\nFile2CAB=temp2.cab\r\n"
             "File3Flag=7\r\nFile3Dest=Sketra9.exe\r\nFile3CAB=temp2.cab\r\n"
             "File4Flag=4\r\nFile4Dest=Core.dll\r\nFile4CAB=temp3.cab\r\n"
             "[Tools]\r\nNumFiles=-5\r\n");
    Work("temp2.cab", Packed("must not be used"));
    Work("temp3.cab", Packed("new core"));
    ASSERT_EQ(Apply(), 0);
    EXPECT_EQ(Installed("Sketra9.exe"), "old exe");
    EXPECT_EQ(Installed("Core.dll"), "new core");
    EXPECT_EQ(g_shown, 5); // a negative count walks nothing
}

TEST_F(ApplySectionsTest, AReadOnlyTargetIsReplaced) {
    OsSetReadOnly("C:\\Sketra\\Sketra9.exe");
    FileList(
        "[Core]\r\nNumFiles=1\r\nFile1Flag=4\r\nFile1Dest=Sketra9.exe\r\nFile1CAB=temp2.cab\r\n");
    Work("temp2.cab", Packed("new exe"));
    Apply();
    EXPECT_EQ(Installed("Sketra9.exe"), "new exe");
}

TEST_F(ApplySectionsTest, FailuresLeaveTheInstalledFileAsItWas) {
    std::string cut = Packed(std::string(5000, 'z') + "end");
    cut.resize(cut.size() - 3); // the packed data ends before the size its header gives
    FileList("[Core]\r\nNumFiles=4\r\n"
             "File1Flag=4\r\nFile1Dest=Sketra9.exe\r\nFile1CAB=temp2.cab\r\n"
             "File2Flag=1\r\nFile2Dest=Core.dll\r\nFile2CAB=temp3.cab\r\n"
             "File3Flag=2\r\nFile3Dest=Missing Folder\\x.dll\r\nFile3CAB=temp4.cab\r\n"
             "File4Flag=4\r\nFile4Dest=Sketra9.exe\r\nFile4CAB=temp99.cab\r\n");
    Work("temp2.cab", cut);
    Work("temp3.cab", Packed(PatchFile(ShortRun(0, 'X'), "Y")));
    Work("temp4.cab", Packed("x"));
    Apply();
    EXPECT_EQ(Installed("Sketra9.exe"), "old exe");
    EXPECT_EQ(Installed("Core.dll"), "0123456789");
    EXPECT_FALSE(prefix.Exists("drive_c/Sketra/Sketra9.exeTemp"));
    EXPECT_FALSE(prefix.Exists("drive_c/Sketra/Core.dllTemp"));
    EXPECT_TRUE(prefix.Exists("drive_c/Temp/SKUpdate/temp2.cab")); // kept for a failed expansion
}

TEST_F(ApplySectionsTest, UnsafeDestinationNamesAreSkipped) {
    prefix.Write("drive_c/Outside.txt", "outside");
    FileList("[Core]\r\nNumFiles=6\r\n"
             "File1Flag=3\r\nFile1Dest=..\\Outside.txt\r\n"
             "File2Flag=3\r\nFile2Dest=C:\\Outside.txt\r\n"
             "File3Flag=3\r\nFile3Dest=\\Outside.txt\r\n"
             "File4Flag=4\r\nFile4Dest=Sketra Tools\\..\\..\\Outside.txt\r\nFile4CAB=temp2.cab\r\n"
             "File5Flag=3\r\nFile5Dest=\r\n"
             "File6Flag=3\r\nFile6Dest=Sketra Tools\\Keep.dll\r\n");
    Work("temp2.cab", Packed("hostile"));
    Apply();
    EXPECT_EQ(prefix.Read("drive_c/Outside.txt"), "outside");
    EXPECT_EQ(Installed("Sketra Tools/Keep.dll"), "<absent>"); // a sub-folder name is fine
    EXPECT_EQ(g_shown, 7);
}

// Names Windows takes for a device or for another file (the emulation, as
// Wine, drops trailing dots and blanks), and the updater's own records: as a
// replace, a patch and a delete each fails, is counted, and touches nothing,
// while a look-alike applies.
TEST_F(ApplySectionsTest, NamesWindowsTakesForAnotherFileFailAndWriteNothing) {
    prefix.Write("drive_c/Sketra/Backup/Log.txt", "log");
    prefix.Write("drive_c/Sketra/SKUpdate Journal.txt", "journal");
    const char* const refused[] = {
        "nul.txt",
        "Com1.dll",
        "Sub\\aux\\x.dll",
        "LPT\xB9",
        "Core.dll.",
        "\"Core.dll \"", // the quotes keep the blank a profile read would drop
        "Sketra Tools.\\Keep.dll",
        "CORE~1.DLL",
        "Backup",
        "backup\\Log.txt",
        "SKUpdate Journal.txt",
        "skupdate journal.txtTemp",
        "SKUpdate Probe.tmp",
    };
    std::string list;
    int n = 0;
    auto add = [&](const char* flag, const std::string& name, const char* packed) {
        std::string key = "File" + std::to_string(++n);
        list += key + "Flag=" + flag + "\r\n" + key + "Dest=" + name + "\r\n";
        if (packed) {
            list += key + "CAB=" + packed + "\r\n";
        }
    };
    for (const char* name : refused) {
        add("4", name, "temp2.cab");
        add("1", name, "temp3.cab");
        add("3", name, nullptr);
    }
    add("4", "COM10.dll", "temp4.cab"); // only looks like a device: it applies
    FileList("[Core]\r\nNumFiles=" + std::to_string(n) + "\r\n" + list);
    Work("temp2.cab", Packed("hostile"));
    Work("temp3.cab", Packed(PatchFile(ShortRun(0, 'X'), "X")));
    Work("temp4.cab", Packed("port ten"));
    std::map<std::string, std::string> expected = Installation();
    expected["COM10.dll"] = "port ten";
    expected["DATA"] = "<folder>"; // made even without entries

    EXPECT_EQ(Apply(), n - 1);
    EXPECT_EQ(Installation(), expected);
    // Not even expanded: a packed file is deleted once it has been.
    EXPECT_TRUE(prefix.Exists("drive_c/Temp/SKUpdate/temp2.cab"));
    EXPECT_TRUE(prefix.Exists("drive_c/Temp/SKUpdate/temp3.cab"));
}

TEST_F(ApplySectionsTest, WithBackupOnEveryChangedFileIsCopiedFirst) {
    backupFolder = "C:\\Sketra\\Backup\\";
    prefix.Write("drive_c/Sketra/Backup/.keep", "");
    FileList("[Core]\r\nNumFiles=2\r\n"
             "File1Flag=4\r\nFile1Dest=Sketra9.exe\r\nFile1CAB=temp2.cab\r\n"
             "File2Flag=1\r\nFile2Dest=Core.dll\r\nFile2CAB=temp3.cab\r\n"
             "[Tools]\r\nNumFiles=1\r\nFile3Flag=3\r\nFile3Dest=Old.dll\r\n");
    Work("temp2.cab", Packed("new exe"));
    Work("temp3.cab", Packed(PatchFile(ShortRun(0, 'X'), "X")));
    Apply();
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Backup/Sketra9.exe"), "old exe");
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Backup/Core.dll"), "0123456789");
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Backup/Old.dll"), "old tool");
    std::string log = prefix.Read("drive_c/Sketra/Backup/Log.txt");
    EXPECT_NE(log.find("File:Sketra9.exe on "), std::string::npos);
    EXPECT_NE(log.find("File:Core.dll on "), std::string::npos);
    EXPECT_NE(log.find("File:Old.dll on "), std::string::npos);
}

TEST_F(ApplySectionsTest, ReturnsTheNumberOfEntriesThatFailed) {
    struct Case {
        const char* what;
        std::string entry; // entry 1 of "Core"
        int failed;
    } cases[] = {
        {"a replace", "File1Flag=4\r\nFile1Dest=Sketra9.exe\r\nFile1CAB=temp2.cab\r\n", 0},
        {"a replace whose packed file is missing",
         "File1Flag=4\r\nFile1Dest=Sketra9.exe\r\nFile1CAB=temp99.cab\r\n", 1},
        // The folders of a name are made inside the section's folder...
        {"a replace into a missing folder",
         "File1Flag=2\r\nFile1Dest=No Folder\\x.dll\r\nFile1CAB=temp2.cab\r\n", 0},
        {"a replace into a missing folder named through \"/\", as Windows reads it",
         "File1Flag=2\r\nFile1Dest=New Folder/Deeper/x.dll\r\nFile1CAB=temp2.cab\r\n", 0},
        // ...but a file where a folder of the name should be stays a file.
        {"a replace into a folder that is a file",
         "File1Flag=4\r\nFile1Dest=Sketra9.exe\\x.dll\r\nFile1CAB=temp2.cab\r\n", 1},
        {"a patch whose checksum differs",
         "File1Flag=1\r\nFile1Dest=Core.dll\r\nFile1CAB=temp3.cab\r\n", 1},
        {"a delete", "File1Flag=3\r\nFile1Dest=Sketra9.exe\r\n", 0},
        {"a delete of a file already gone", "File1Flag=3\r\nFile1Dest=Gone.dll\r\n", 0},
        {"a delete in a folder already gone", "File1Flag=3\r\nFile1Dest=Gone\\x.dll\r\n", 0},
        {"an unsafe name", "File1Flag=3\r\nFile1Dest=..\\Outside.txt\r\n", 1},
        {"no action", "File1Flag=0\r\nFile1Dest=Sketra9.exe\r\n", 0},
        {"an unknown action", "File1Flag=9\r\nFile1Dest=Sketra9.exe\r\n", 0},
    };
    for (const Case& c : cases) {
        FileList("[Core]\r\nNumFiles=1\r\n" + c.entry);
        Work("temp2.cab", Packed("new exe"));
        Work("temp3.cab", Packed(PatchFile(ShortRun(0, 'X'), "Y")));
        EXPECT_EQ(Apply(), c.failed) << c.what;
    }
    prefix.Write("drive_c/Sketra/Core.dll", "0123456789");
    FileList("[Core]\r\nNumFiles=3\r\n"
             "File1Flag=4\r\nFile1Dest=Sketra9.exe\r\nFile1CAB=temp99.cab\r\n"
             "File2Flag=1\r\nFile2Dest=Core.dll\r\nFile2CAB=temp3.cab\r\n"
             "File3Flag=3\r\nFile3Dest=C:\\x\r\n");
    EXPECT_EQ(Apply(), 3) << "every failure counts";
}

TEST_F(ApplySectionsTest, AnEntryWithoutItsPackedFileFailsAndWritesNothing) {
    FileList("[Core]\r\nNumFiles=2\r\n"
             "File1Flag=1\r\nFile1Dest=Core.dll\r\n"
             "File2Flag=4\r\nFile2Dest=Sketra9.exe\r\n");
    std::remove("_"); // left by an earlier run of a build that wrote it
    EXPECT_EQ(Apply(), 2);
    EXPECT_EQ(Installed("Core.dll"), "0123456789");
    EXPECT_EQ(Installed("Sketra9.exe"), "old exe");
    // Not "_" in the current folder, nor anything beside the targets.
    EXPECT_FALSE(std::ifstream("_").good());
    EXPECT_FALSE(prefix.Exists("drive_c/Sketra/Core.dllTemp"));
    EXPECT_FALSE(prefix.Exists("drive_c/Sketra/Sketra9.exeTemp"));
}

TEST_F(ApplySectionsTest, TheLastNumberAnEntryCanHaveIsRead) {
    // "Core" uses up the numbers 1 to 32766; entry 32767 is the last one a
    // 16-bit entry number holds, and the walk stops after it.
    FileList("[Core]\r\nNumFiles=32766\r\n"
             "[Tools]\r\nNumFiles=2\r\n"
             "File32767Flag=3\r\nFile32767Dest=Old.dll\r\n"
             "File32768Flag=3\r\nFile32768Dest=Keep.dll\r\n");
    EXPECT_EQ(Apply(), 0);
    EXPECT_EQ(Installed("Sketra Tools/Old.dll"), "<absent>");
    EXPECT_EQ(Installed("Sketra Tools/Keep.dll"), "keep");
    EXPECT_EQ(g_shown, 32767);
}

// Every file operation of the walk waits out a brief lock from the budget the
// run hands it, and leaves in it what it spent: a budget already spent by the
// run's earlier operations waits no more.
TEST_F(ApplySectionsTest, TheWalkSpendsTheRunsLockBudget) {
    FileList("[Core]\r\nNumFiles=1\r\n"
             "File1Flag=4\r\nFile1Dest=Sketra9.exe\r\nFile1CAB=temp2.cab\r\n");
    const struct {
        uint32_t spentBefore;
        int failed;
        uint32_t spentAfter;
        const char* installed;
    } cases[] = {
        {0, 0, 50 + 100, "new exe"},
        {kLockWaitPerRun - 100, 1, kLockWaitPerRun - 50, "old exe"},
        {kLockWaitPerRun, 1, kLockWaitPerRun, "old exe"},
    };
    setenv("SKUPDATE_FAST_SLEEP", "1", 1);
    for (const auto& c : cases) {
        prefix.Write("drive_c/Sketra/Sketra9.exe", "old exe");
        Work("temp2.cab", Packed("new exe"));
        HostResetFaults();
        setenv("SKUPDATE_FAULT", "rename:1*2", 1); // the target held for two tries
        waits.spent = c.spentBefore;
        EXPECT_EQ(Apply(), c.failed) << c.spentBefore;
        EXPECT_EQ(waits.spent, c.spentAfter) << c.spentBefore;
        EXPECT_EQ(Installed("Sketra9.exe"), c.installed) << c.spentBefore;
    }
    unsetenv("SKUPDATE_FAULT");
    unsetenv("SKUPDATE_FAST_SLEEP");
    HostResetFaults();
}

// A scanner that holds an entry's new file past its own budget fails the
// entry, and the report names the file that was held, not the target nobody
// held; the target is as it was, and the run's budget is untouched.
TEST_F(ApplySectionsTest, AFailedEntryNamesTheNewFileAScannerHeld) {
    FileList("[Core]\r\nNumFiles=1\r\n"
             "File1Flag=4\r\nFile1Dest=Sketra9.exe\r\nFile1CAB=temp2.cab\r\n");
    Work("temp2.cab", Packed("new exe"));
    setenv("SKUPDATE_FAST_SLEEP", "1", 1);
    setenv("SKUPDATE_SCANNER", "60000:1", 1);
    HostResetFaults();
    std::vector<std::string> failedOn;
    const EntryLog log = {[](const EntryReport& report, void* context) {
                              static_cast<std::vector<std::string>*>(context)->push_back(
                                  report.failedOn ? report.failedOn : "<none>");
                          },
                          &failedOn};
    EXPECT_EQ(ApplySections(folders, work, nullptr, nullptr, &waits, false, kWalkAll, Show, &log),
              1);
    unsetenv("SKUPDATE_SCANNER");
    unsetenv("SKUPDATE_FAST_SLEEP");
    EXPECT_EQ(failedOn, std::vector<std::string>{"C:\\Sketra\\Sketra9.exeTemp"});
    EXPECT_EQ(Installed("Sketra9.exe"), "old exe");
    EXPECT_EQ(waits.spent, 0u);
}

// An update for two builds patches build B's file into build A's, then A's
// into the new one. A patch that cannot rebuild from the installed file is done
// when the file already holds its result (size and byte sum), and fails as
// ever when it holds neither; one that can rebuild is applied, even when its
// result has the installed file's size and byte sum (two bytes swapped).
TEST_F(ApplySectionsTest, APatchWhoseFileHoldsItsResultIsDone) {
    const std::string buildA = "0123456789", buildB = "XYZ0123456789";
    const std::string chain = "[Core]\r\nNumFiles=2\r\n"
                              "File1Flag=1\r\nFile1Dest=Core.dll\r\nFile1CAB=temp2.cab\r\n"
                              "File2Flag=1\r\nFile2Dest=Core.dll\r\nFile2CAB=temp3.cab\r\n";
    struct Case {
        const char* what;
        std::string installed, fileList, first, second;
        int failed;
        std::string after;
    };
    const std::string toA = PatchFile(Block(3, 10, "", 13), buildA);
    const std::string toNew = PatchFile(Block(0, 4, "new", 8) + ShortRun(1, '!'), "0123new8!");
    const std::string swap =
        PatchFile(ShortRun(0, '1') + ShortRun(0, '0') + Block(2, 8, "", 10), "1023456789");
    const Case cases[] = {
        {"build A: its first patch finds A", buildA, chain, toA, toNew, 0, "0123new8!"},
        {"build B: both patches apply", buildB, chain, toA, toNew, 0, "0123new8!"},
        {"neither build: the first patch fails", "zzzzzzzzzzzzz", chain, toA, toNew, 2,
         "zzzzzzzzzzzzz"},
        {"a swap keeps size and sum, and is applied", buildA,
         "[Core]\r\nNumFiles=1\r\nFile1Flag=1\r\nFile1Dest=Core.dll\r\nFile1CAB=temp2.cab\r\n",
         swap, "", 0, "1023456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prefix.Write("drive_c/Sketra/Core.dll", c.installed);
        prefix.Write("messages.log", "");
        FileList(c.fileList);
        Work("temp2.cab", Packed(c.first));
        Work("temp3.cab", Packed(c.second));
        EXPECT_EQ(Apply(), c.failed);
        EXPECT_EQ(Installed("Core.dll"), c.after);
        EXPECT_TRUE(prefix.Messages().empty()); // the run's end speaks of a failed entry
        EXPECT_FALSE(prefix.Exists("drive_c/Sketra/Core.dllTemp"));
        EXPECT_EQ(prefix.Exists("drive_c/Temp/SKUpdate/temp2.cab_"), c.failed != 0);
    }
}
