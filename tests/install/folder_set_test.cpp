#include "install/folder_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_prefix.h"

namespace {

struct FolderSetTest : ::testing::Test {
    TestPrefix prefix;
    FolderSet folders = {};
    void SetUp() override {
        unsetenv("SKUPDATE_OPEN_FILE");
    }
    void TearDown() override {
        unsetenv("SKUPDATE_OPEN_FILE");
    }
    void Registry(const std::string& entries) {
        prefix.Write("registry.reg", "REGEDIT4\r\n\r\n" + entries);
    }
};

const char kQuotedCommand[] =
    "[HKEY_CLASSES_ROOT\\.SKX\\shell\\open\\command]\r\n"
    "@=\"\\\"C:\\\\Program Files\\\\Sketra 9\\\\Sketra9.exe\\\" \\\"%1\\\"\"\r\n";

} // namespace

TEST_F(FolderSetTest, EveryFolderFromAQuotedCommandWithBlankAndArgument) {
    Registry(std::string(kQuotedCommand) +
             "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Sketra 8\\Dictionaries]\r\n"
             "\"Dict_Dir\"=\"D:\\\\Dictionaries\\\\\"\r\n");
    ASSERT_TRUE(BuildFolderSet(&folders));
    const std::string base = "C:\\Program Files\\Sketra 9";
    struct Folder {
        const char* value;
        std::string expected;
    } expected[] = {
        {folders.folders[kSectionCore], base},
        {folders.folders[kSectionTools], base + "\\Sketra Tools"},
        {folders.folders[kSectionUser], base + "\\User"},
        {folders.folders[kSectionTemplate], ""},
        {folders.folders[kSectionHelp], ""},
        {folders.folders[kSectionFilters], base + "\\Sketra Filters"},
        {folders.folders[kSectionDict],
         "D:\\Dictionaries\\"}, // a setting is taken exactly as stored
        {folders.folders[kSectionExtras], base + "\\Extras"},
        {folders.folders[kSectionColorInks], base + "\\Color Inks"},
        {folders.folders[kSectionVeZireda], base + "\\VEZireda"},
        {folders.folders[kSectionData], base + "\\DATA"},
        {folders.folders[kSectionTutorial], base + "\\Tutorial"},
        {folders.folders[kSectionWizards], base + "\\Wizards"},
    };
    for (const Folder& folder : expected) {
        EXPECT_EQ(folder.value, folder.expected);
    }
    EXPECT_TRUE(prefix.Messages().empty());
}

TEST_F(FolderSetTest, SettingsComeFromLocalMachineFirstThenCurrentUser) {
    Registry(std::string(kQuotedCommand) +
             "[HKEY_CURRENT_USER\\Software\\Orvane\\Sketra 8\\Template]\r\n"
             "\"Tpl_Dir\"=\"C:\\\\User Templates\"\r\n"
             "[HKEY_CURRENT_USER\\Software\\Orvane\\Sketra 8\\Dictionaries]\r\n"
             "\"Dict_Dir\"=\"C:\\\\User Dicts\"\r\n"
             "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Sketra 8\\Dictionaries]\r\n"
             "\"Dict_Dir\"=\"C:\\\\Machine Dicts\"\r\n");
    ASSERT_TRUE(BuildFolderSet(&folders));
    EXPECT_STREQ(folders.folders[kSectionTemplate], "C:\\User Templates");
    EXPECT_STREQ(folders.folders[kSectionDict], "C:\\Machine Dicts");
}

// Windows takes "/" for "\": a folder the registry or the dialog names
// through one becomes the set's folder in the one form the link check and
// the proof split, from the command, a setting and the picked file alike.
TEST_F(FolderSetTest, AFolderNamedThroughASlashIsTakenWithBackslashes) {
    Registry("[HKEY_CLASSES_ROOT\\.SKX\\shell\\open\\command]\r\n"
             "@=\"\\\"C:\\\\Program Files/Sketra 9/Sketra9.exe\\\" /dde \\\"%1\\\"\"\r\n"
             "[HKEY_CURRENT_USER\\Software\\Orvane\\Sketra 8\\Template]\r\n"
             "\"Tpl_Dir\"=\"C:\\\\Templates/x/\"\r\n"
             "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Sketra 8\\Dictionaries]\r\n"
             "\"Dict_Dir\"=\"D:/Dictionaries\"\r\n");
    ASSERT_TRUE(BuildFolderSet(&folders));
    EXPECT_STREQ(folders.folders[kSectionCore], "C:\\Program Files\\Sketra 9");
    EXPECT_STREQ(folders.folders[kSectionTools], "C:\\Program Files\\Sketra 9\\Sketra Tools");
    EXPECT_STREQ(folders.folders[kSectionTemplate], "C:\\Templates\\x\\");
    EXPECT_STREQ(folders.folders[kSectionDict], "D:\\Dictionaries");
    char folder[kRegistryValueSize];
    ASSERT_TRUE(MachineCommandFolder(folder, sizeof folder));
    EXPECT_STREQ(folder, "C:\\Program Files\\Sketra 9\\");

    Registry("");
    prefix.Write("drive_c/Apps/Sketra/Sketra9.exe", "");
    setenv("SKUPDATE_OPEN_FILE", "C:/Apps/Sketra/Sketra9.exe", 1);
    ASSERT_TRUE(BuildFolderSet(&folders));
    EXPECT_STREQ(folders.folders[kSectionCore], "C:\\Apps\\Sketra");
}

TEST_F(FolderSetTest, TheStartUpKeyDotSkdIsNotReadHere) {
    Registry("[HKEY_CLASSES_ROOT\\.SKD\\shell\\open\\command]\r\n"
             "@=\"C:\\\\Sketra\\\\Sketra9.exe\"\r\n");
    EXPECT_FALSE(
        BuildFolderSet(&folders)); // nothing registered for this step, and the dialog is cancelled
    EXPECT_EQ(prefix.Messages(), std::vector<std::string>{"Open Sketra9.exe: cancelled"});
}

TEST_F(FolderSetTest, WithoutARegisteredCommandTheUserIsAsked) {
    Registry("");
    prefix.Write("drive_c/Apps/Sketra/Sketra9.exe", "");
    setenv("SKUPDATE_OPEN_FILE", "C:\\Apps\\Sketra\\Sketra9.exe", 1);
    ASSERT_TRUE(BuildFolderSet(&folders));
    EXPECT_STREQ(folders.folders[kSectionCore], "C:\\Apps\\Sketra");
    EXPECT_EQ(prefix.Messages(),
              std::vector<std::string>{"Open Sketra9.exe: C:\\Apps\\Sketra\\Sketra9.exe"});
}

// As at start-up: a command with no backslash is no registered command, so
// the next key counts, and with none the user is asked.
TEST_F(FolderSetTest, ACommandWithoutBackslashIsNoRegisteredCommand) {
    Registry("[HKEY_CLASSES_ROOT\\.SKX\\shell\\open\\command]\r\n"
             "@=\"Sketra9.exe %1\"\r\n"
             "[HKEY_CLASSES_ROOT\\Sketra.Drawing.9\\shell\\open\\command]\r\n"
             "@=\"C:\\\\Sketra\\\\Sketra9.exe\"\r\n");
    ASSERT_TRUE(BuildFolderSet(&folders));
    EXPECT_STREQ(folders.folders[kSectionCore], "C:\\Sketra");
    EXPECT_TRUE(prefix.Messages().empty());

    Registry("[HKEY_CLASSES_ROOT\\.SKX\\shell\\open\\command]\r\n"
             "@=\"Sketra9.exe %1\"\r\n");
    prefix.Write("drive_c/Apps/Sketra/Sketra9.exe", "");
    setenv("SKUPDATE_OPEN_FILE", "C:\\Apps\\Sketra\\Sketra9.exe", 1);
    ASSERT_TRUE(BuildFolderSet(&folders));
    EXPECT_STREQ(folders.folders[kSectionCore], "C:\\Apps\\Sketra");
    EXPECT_EQ(prefix.Messages(),
              std::vector<std::string>{"Open Sketra9.exe: C:\\Apps\\Sketra\\Sketra9.exe"});
}

TEST_F(FolderSetTest, AnInstallationAtADrivesRootUsesTheDriveAsInstallFolder) {
    Registry("[HKEY_CLASSES_ROOT\\Sketra.Drawing.9\\shell\\open\\command]\r\n"
             "@=\"D:\\\\Sketra9.exe \\\"%1\\\"\"\r\n");
    ASSERT_TRUE(BuildFolderSet(&folders));
    EXPECT_STREQ(folders.folders[kSectionCore], "D:");
    EXPECT_STREQ(folders.folders[kSectionTools], "D:\\Sketra Tools");
    EXPECT_STREQ(folders.folders[kSectionUser], "D:\\User");
    EXPECT_STREQ(folders.folders[kSectionExtras], "D:\\Extras");
    EXPECT_STREQ(folders.folders[kSectionData], "D:\\DATA");
}

TEST_F(FolderSetTest, TheInstallFolderIsCutOnlyPastPositionThree) {
    // One level below the root: the backslash before "User" lies at position 5.
    Registry("[HKEY_CLASSES_ROOT\\Sketra.Drawing.9\\shell\\open\\command]\r\n"
             "@=\"C:\\\\Sk\\\\Sketra9.exe\"\r\n");
    ASSERT_TRUE(BuildFolderSet(&folders));
    EXPECT_STREQ(folders.folders[kSectionCore], "C:\\Sk");
    EXPECT_STREQ(folders.folders[kSectionTutorial], "C:\\Sk\\Tutorial");
}

// A folder set handed over to the copy with administrator rights: only the two
// settings' folders may be other than those that follow from the install
// folder (a standard user could otherwise aim the copy anywhere).
TEST_F(FolderSetTest, AHandedSetIsTakenOnlyWhereItFollowsFromItsInstallFolder) {
    Registry(kQuotedCommand);
    FolderSet built = {};
    ASSERT_TRUE(BuildFolderSet(&built));
    EXPECT_TRUE(FollowsFromItsInstallFolder(built));
    struct Case {
        int section;
        const char* folder;
        bool taken;
    } cases[] = {
        {kSectionTemplate, "D:\\Anywhere", true},
        {kSectionDict, "", true},
        {kSectionTools, "C:\\Windows\\System32", false},
        {kSectionData, "C:\\Program Files\\Sketra 9\\DATA\\..\\..", false},
        {kSectionHelp, "C:\\Help", false},
        {kSectionWizards, "", false},
    };
    for (const Case& c : cases) {
        FolderSet handed = built;
        strcpy(handed.folders[c.section], c.folder);
        EXPECT_EQ(FollowsFromItsInstallFolder(handed), c.taken) << c.section << " " << c.folder;
    }
    // Another install folder with the rest derived from it is taken: its main
    // executable is what the copy checks next.
    FolderSet root = {};
    ASSERT_TRUE(FolderSetOf("D:\\", &root));
    EXPECT_STREQ(root.folders[kSectionCore], "D:");
    EXPECT_TRUE(FollowsFromItsInstallFolder(root));
}

// skpack has no string table: it takes a string-named folder from its row's
// sub, which must be what the updater loads.
TEST(SectionsTable, AStringNamedFolderIsWhatTheStringTableSays) {
    int named = 0;
    for (const SectionInfo& section : kSections) {
        if (section.stringId == 0) {
            continue;
        }
        char text[kRegistryValueSize];
        OsLoadString(0, section.stringId, text, sizeof text);
        EXPECT_STREQ(text, section.sub) << section.name;
        ++named;
    }
    EXPECT_GT(named, 0);
}

// The user's own classes come first under HKEY_CLASSES_ROOT, and name what the
// user likes: the machine's registered command is read without them.
TEST_F(FolderSetTest, TheMachinesCommandFolderIgnoresTheUsersOwnClasses) {
    const std::string user =
        "[HKEY_CURRENT_USER\\Software\\Classes\\Applications\\sketra9.exe\\shell\\open\\command]"
        "\r\n"
        "@=\"\\\"C:\\\\Users\\\\Bob\\\\Sketra\\\\Sketra9.exe\\\" \\\"%1\\\"\"\r\n";
    const std::string machine =
        "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Sketra.Drawing.9\\shell\\open\\command]\r\n"
        "@=\"C:\\\\Apps\\\\Sketra9.exe\"\r\n";
    struct Case {
        std::string registry;
        const char* built;   // the command folder the user's process finds
        const char* machine; // the machine's, or null for none
    } cases[] = {
        {user + kQuotedCommand, "C:\\Users\\Bob\\Sketra\\", "C:\\Program Files\\Sketra 9\\"},
        {user + machine, "C:\\Users\\Bob\\Sketra\\", "C:\\Apps\\"},
        {user, "C:\\Users\\Bob\\Sketra\\", nullptr},
        {kQuotedCommand, "C:\\Program Files\\Sketra 9\\", "C:\\Program Files\\Sketra 9\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registry);
        Registry(c.registry);
        FolderSet built = {};
        ASSERT_TRUE(BuildFolderSet(&built));
        std::string install(c.built);
        EXPECT_EQ(std::string(built.folders[kSectionCore]), install.substr(0, install.size() - 1));
        char folder[kRegistryValueSize] = "x";
        EXPECT_EQ(MachineCommandFolder(folder, sizeof folder), c.machine != nullptr);
        EXPECT_STREQ(folder, c.machine ? c.machine : "");
    }
}
