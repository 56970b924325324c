#include "apply/folder_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_prefix.h"

namespace fs = std::filesystem;

namespace {

const char kWork[] = "C:\\Temp\\SKUpdate\\";
const char kKeep[] = "SKUpdate.ini";

// A work folder of the run's own files, and C:\Outside, which no emptying of
// the work folder may touch.
struct FolderFilesTest : ::testing::Test {
    TestPrefix prefix;
    void SetUp() override {
        prefix.Write("drive_c/Outside/victim.txt", "victim");
        prefix.Write("drive_c/Outside/Folder/inner.txt", "inner");
    }
    void WriteWork() const {
        prefix.Write("drive_c/Temp/SKUpdate/SKUpdate.ini", "descriptor");
        prefix.Write("drive_c/Temp/SKUpdate/temp1.cab", "list");
        prefix.Write("drive_c/Temp/SKUpdate/temp2.cab", "packed");
    }
    void Link(const std::string& target, const std::string& link) const {
        fs::create_symlink(prefix.Host(target), prefix.Host(link));
    }
    void ExpectOutsideUntouched() const {
        EXPECT_EQ(prefix.Read("drive_c/Outside/victim.txt"), "victim");
        EXPECT_EQ(prefix.Read("drive_c/Outside/Folder/inner.txt"), "inner");
    }
};

} // namespace

TEST_F(FolderFilesTest, DeletesTheRunsFilesButTheOneKept) {
    WriteWork();
    DeleteFilesExcept(kWork, kKeep);
    EXPECT_EQ(prefix.Read("drive_c/Temp/SKUpdate/SKUpdate.ini"), "descriptor");
    EXPECT_FALSE(prefix.Exists("drive_c/Temp/SKUpdate/temp1.cab"));
    EXPECT_FALSE(prefix.Exists("drive_c/Temp/SKUpdate/temp2.cab"));
}

// The run never makes a link: one in its folder is left, and nothing is
// deleted through it.
TEST_F(FolderFilesTest, LinksInTheFolderAreLeftAndNotEntered) {
    WriteWork();
    Link("drive_c/Outside/victim.txt", "drive_c/Temp/SKUpdate/temp3.cab");
    Link("drive_c/Outside/Folder", "drive_c/Temp/SKUpdate/Sub");
    DeleteFilesExcept(kWork, kKeep);
    EXPECT_TRUE(fs::is_symlink(prefix.Host("drive_c/Temp/SKUpdate/temp3.cab")));
    EXPECT_TRUE(fs::is_symlink(prefix.Host("drive_c/Temp/SKUpdate/Sub")));
    EXPECT_FALSE(prefix.Exists("drive_c/Temp/SKUpdate/temp2.cab"));
    ExpectOutsideUntouched();
}

// The files of a work folder that is a link are another folder's.
TEST_F(FolderFilesTest, AFolderThatIsALinkIsNotEmptied) {
    prefix.Write("drive_c/Outside/Folder/temp2.cab", "not the run's");
    fs::create_directories(prefix.Host("drive_c/Temp"));
    Link("drive_c/Outside/Folder", "drive_c/Temp/SKUpdate");
    for (const char* folder : {kWork, "C:\\Temp\\SKUpdate"}) {
        DeleteFilesExcept(folder, kKeep);
        ExpectOutsideUntouched();
        EXPECT_EQ(prefix.Read("drive_c/Outside/Folder/temp2.cab"), "not the run's") << folder;
    }
}

// Names a Windows path reads as another file's are never deleted through:
// "..\victim.txt" (a Unix name holding a backslash, as Wine lists it) leads to
// the folder above, "SKUpdate.ini." to the descriptor.
TEST_F(FolderFilesTest, NamesThatLeadToAnotherFileAreLeft) {
    WriteWork();
    prefix.Write("drive_c/Temp/victim.txt", "victim");
    prefix.Write("drive_c/Temp/SKUpdate/..\\victim.txt", "odd");
    prefix.Write("drive_c/Temp/SKUpdate/SKUpdate.ini.", "odd");
    prefix.Write("drive_c/Temp/SKUpdate/temp1.cab ", "odd");
    DeleteFilesExcept(kWork, kKeep);
    EXPECT_EQ(prefix.Read("drive_c/Temp/victim.txt"), "victim");
    EXPECT_EQ(prefix.Read("drive_c/Temp/SKUpdate/SKUpdate.ini"), "descriptor");
    EXPECT_FALSE(prefix.Exists("drive_c/Temp/SKUpdate/temp1.cab"));
    EXPECT_FALSE(prefix.Exists("drive_c/Temp/SKUpdate/temp2.cab"));
}
