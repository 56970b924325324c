#include "apply/backup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/limits.h"
#include "platform/platform.h"
#include "tests/support/test_prefix.h"

namespace {

struct BackupTest : ::testing::Test {
    TestPrefix prefix;
    FileWaits waits = {};
    char folder[kPathSize] = "";
    BackupChoice Prepare(const char* installFolder = "C:\\Sketra") {
        EXPECT_TRUE(BackupFolderOf(installFolder, folder, sizeof folder));
        return PrepareBackupFolder(folder, false, false);
    }
    void SetUp() override {
        prefix.Write("drive_c/Sketra/Sketra9.exe", "exe");
        setenv("SKUPDATE_LOCAL_TIME", "2026-03-04 05:06:07", 1);
    }
    void TearDown() override {
        unsetenv("SKUPDATE_LOCAL_TIME");
        unsetenv("SKUPDATE_ANSWERS");
    }
};

} // namespace

// The copy with administrator rights has begun its log before it prepares the
// backup: that log stays too.
TEST_F(BackupTest, PreparingKeepsTheLogSubFoldersAndReadOnlyCopies) {
    prefix.Write("drive_c/Sketra/Backup/LOG.TXT", "Build:600\r\n");
    prefix.Write("drive_c/Sketra/Backup/SKUpdate Copy.log", "the copy's lines");
    prefix.Write("drive_c/Sketra/Backup/old.dll", "old");
    prefix.Write("drive_c/Sketra/Backup/ro.dll", "ro");
    prefix.Write("drive_c/Sketra/Backup/Sub/inner.dll", "inner");
    OsSetReadOnly("C:\\Sketra\\Backup\\ro.dll");
    EXPECT_EQ(Prepare(), kBackupOn); // the folder was there already
    EXPECT_STREQ(folder, "C:\\Sketra\\Backup\\");
    EXPECT_FALSE(prefix.Exists("drive_c/Sketra/Backup/old.dll"));
    EXPECT_TRUE(prefix.Exists("drive_c/Sketra/Backup/ro.dll"));
    EXPECT_TRUE(prefix.Exists("drive_c/Sketra/Backup/Sub/inner.dll"));
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Backup/SKUpdate Copy.log"), "the copy's lines");

    AppendBuildLine(folder, "C:\\Missing.ini"); // no descriptor: version 0
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Backup/LOG.TXT"), "Build:600\r\nBuild:0\r\n");
}

TEST_F(BackupTest, AFolderThatCannotBeCreatedLeavesTheChoiceToTheUser) {
    setenv("SKUPDATE_ANSWERS", "yes,no", 1);
    EXPECT_EQ(Prepare("C:\\Not Installed"), kBackupOff);
    EXPECT_EQ(Prepare("C:\\Not Installed"), kBackupAbandoned);
    const std::string question = "Sketra Updater: The backup folder could not be created. Do you "
                                 "want to continue without backup?";
    EXPECT_EQ(prefix.Messages(),
              (std::vector<std::string>{question + " [Yes]", question + " [No]"}));
}

TEST_F(BackupTest, CopiesUnderTheNameWithoutItsFirstFolderAndLogsEveryFile) {
    prefix.Write("drive_c/Sketra/Sketra Tools/Brush.dll", "brush");
    prefix.Write("drive_c/Sketra/Sketra Tools/Plug/Deep/x.dll", "deep");
    ASSERT_EQ(Prepare(), kBackupOn);
    prefix.Write("drive_c/Temp/SKUpdate/SKUpdate.ini", "[Build]\r\nversion=689\r\n");
    AppendBuildLine(folder, "C:\\Temp\\SKUpdate\\SKUpdate.ini");
    BackupFile(&waits, folder, "C:\\Sketra\\Sketra9.exe", "Sketra9.exe");
    BackupFile(&waits, folder, "C:\\Sketra\\Sketra Tools\\Brush.dll", "Tools\\Brush.dll");
    BackupFile(&waits, folder, "C:\\Sketra\\Sketra Tools\\Plug\\Deep\\x.dll", "Plug\\Deep\\x.dll");
    BackupFile(&waits, folder, "C:\\Sketra\\missing.dll", "missing.dll");

    EXPECT_EQ(prefix.Read("drive_c/Sketra/Backup/Sketra9.exe"), "exe");
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Backup/Brush.dll"), "brush");
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Backup/Deep/x.dll"), "deep"); // its folder was made
    EXPECT_FALSE(prefix.Exists("drive_c/Sketra/Backup/missing.dll"));
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Backup/Log.txt"),
              "Build:689\r\n"
              "File:Sketra9.exe on 03/04/26 05:06:07\r\n"
              "File:Tools\\Brush.dll on 03/04/26 05:06:07\r\n"
              "File:Plug\\Deep\\x.dll on 03/04/26 05:06:07\r\n"
              "File:missing.dll on 03/04/26 05:06:07\r\n");
}

// Windows takes "/" for a separator too: its sub-folders are made as those of
// "\\" are (the name is still cut only at its first backslash).
TEST_F(BackupTest, ForwardSlashesMakeTheirSubFoldersToo) {
    prefix.Write("drive_c/Sketra/Plug/Deep/x.dll", "deep");
    prefix.Write("drive_c/Sketra/Plug/y.dll", "y");
    ASSERT_EQ(Prepare(), kBackupOn);
    BackupFile(&waits, folder, "C:\\Sketra\\Plug\\Deep\\x.dll", "Plug/Deep/x.dll");
    BackupFile(&waits, folder, "C:\\Sketra\\Plug\\y.dll", "Tools\\Plug/y.dll");
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Backup/Plug/Deep/x.dll"), "deep");
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Backup/Plug/y.dll"), "y");
}

// A read-only copy could be neither replaced by the next backup nor deleted
// when a backup folder is prepared: no copy is left read-only, and one an
// earlier run left so is replaced.
TEST_F(BackupTest, CopiesAreNeverLeftReadOnly) {
    prefix.Write("drive_c/Sketra/Backup/Sketra9.exe", "stale");
    OsSetReadOnly("C:\\Sketra\\Backup\\Sketra9.exe");
    prefix.Write("drive_c/Sketra/ro.dll", "ro");
    OsSetReadOnly("C:\\Sketra\\ro.dll");
    ASSERT_EQ(Prepare(), kBackupOn);
    BackupFile(&waits, folder, "C:\\Sketra\\Sketra9.exe", "Sketra9.exe");
    BackupFile(&waits, folder, "C:\\Sketra\\ro.dll", "ro.dll");
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Backup/Sketra9.exe"), "exe");
    EXPECT_EQ(prefix.Read("drive_c/Sketra/Backup/ro.dll"), "ro");
    EXPECT_EQ(OsGetAttributes("C:\\Sketra\\Backup\\Sketra9.exe"), 0u);
    EXPECT_EQ(OsGetAttributes("C:\\Sketra\\Backup\\ro.dll"), 0u);
    EXPECT_EQ(OsGetAttributes("C:\\Sketra\\ro.dll"), kOsAttributeReadOnly)
        << "the original keeps its";
}

// A template folder may be shared by the machine's users: another user can
// leave the backup log's name as a link to a file of the user whose process
// updates it. The log's lines go to a file of the log's own; the linked file
// keeps its bytes.
// Another user of a shared template folder makes its "Backup" a link to a
// folder of the victim's: preparing the backup there would delete the
// victim's files as an earlier run's copies, and copying would overwrite them.
// It is no backup folder: the user is asked (and, answering No, ends the run),
// and nothing there changes.
TEST_F(BackupTest, ABackupFolderThatIsALinkIsNoBackupFolder) {
    prefix.Write("drive_c/Users/victim/Documents/Sketch.skt", "the victim's sketch");
    prefix.Write("drive_c/Templates/Sketch.skt", "template");
    std::filesystem::create_directory_symlink(prefix.Host("drive_c/Users/victim/Documents"),
                                              prefix.Host("drive_c/Templates/Backup"));
    ASSERT_TRUE(BackupFolderOf("C:\\Templates", folder, sizeof folder));
    EXPECT_EQ(PrepareBackupFolder(folder, false, false), kBackupAbandoned);
    EXPECT_EQ(prefix.Read("drive_c/Users/victim/Documents/Sketch.skt"), "the victim's sketch");
    EXPECT_EQ(prefix.Messages().size(), 1u);
}

TEST_F(BackupTest, APlantedLogNameLeadsNoLineIntoAnotherFile) {
    struct Planted {
        const char* what;
        void (*plant)(const std::string& victim, const std::string& name);
    };
    const Planted planted[] = {
        {"hard link",
         [](const std::string& victim, const std::string& name) {
             std::filesystem::create_hard_link(victim, name);
         }},
        {"symbolic link",
         [](const std::string& victim, const std::string& name) {
             std::filesystem::create_symlink(victim, name);
         }},
    };
    for (const Planted& plant : planted) {
        TestPrefix shared;
        shared.Write("drive_c/Users/victim/notes.txt", "the victim's notes");
        shared.Write("drive_c/Templates/Backup/readme.txt", "made by another user");
        shared.Write("drive_c/Templates/Sketch.skt", "template");
        plant.plant(shared.Host("drive_c/Users/victim/notes.txt"),
                    shared.Host("drive_c/Templates/Backup/Log.txt"));
        ASSERT_TRUE(BackupFolderOf("C:\\Templates", folder, sizeof folder));
        ASSERT_EQ(PrepareBackupFolder(folder, false, false), kBackupOn) << plant.what;
        AppendBuildLine(folder, "C:\\Missing.ini");
        BackupFile(&waits, folder, "C:\\Templates\\Sketch.skt", "Sketch.skt");
        EXPECT_EQ(shared.Read("drive_c/Users/victim/notes.txt"), "the victim's notes")
            << plant.what;
        EXPECT_EQ(shared.Read("drive_c/Templates/Backup/Log.txt"),
                  "Build:0\r\nFile:Sketch.skt on 03/04/26 05:06:07\r\n")
            << plant.what;
    }
}
