#include "install/folder_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/update_state.h"
#include "tests/support/test_prefix.h"

namespace {

struct FolderSetTest : ::testing::Test {
    TestPrefix prefix;
    void SetUp() override {
        ResetUpdateState();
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
    ASSERT_TRUE(BuildFolderSet());
    const std::string base = "C:\\Program Files\\Sketra 9";
    struct Folder {
        const char* value;
        std::string expected;
    } folders[] = {
        {g_state.installFolder, base},
        {g_state.toolsFolder, base + "\\Sketra Tools"},
        {g_state.userFolder, base + "\\User"},
        {g_state.templateFolder, ""},
        {g_state.helpFolder, ""},
        {g_state.filtersFolder, base + "\\Sketra Filters"},
        {g_state.dictionaryFolder, "D:\\Dictionaries\\"}, // a setting is taken exactly as stored
        {g_state.extrasFolder, base + "\\Extras"},
        {g_state.colorInksFolder, base + "\\Color Inks"},
        {g_state.serverFolder, base + "\\VEZireda"},
        {g_state.dataFolder, base + "\\DATA"},
        {g_state.tutorialFolder, base + "\\Tutorial"},
        {g_state.wizardsFolder, base + "\\Wizards"},
    };
    for (const Folder& folder : folders) {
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
    ASSERT_TRUE(BuildFolderSet());
    EXPECT_STREQ(g_state.templateFolder, "C:\\User Templates");
    EXPECT_STREQ(g_state.dictionaryFolder, "C:\\Machine Dicts");
}

TEST_F(FolderSetTest, TheStartUpKeyDotSkdIsNotReadHere) {
    Registry("[HKEY_CLASSES_ROOT\\.SKD\\shell\\open\\command]\r\n"
             "@=\"C:\\\\Sketra\\\\Sketra9.exe\"\r\n");
    EXPECT_FALSE(BuildFolderSet()); // nothing registered for this step, and the dialog is cancelled
    EXPECT_EQ(prefix.Messages(), std::vector<std::string>{"Open Sketra9.exe: cancelled"});
}

TEST_F(FolderSetTest, WithoutARegisteredCommandTheUserIsAsked) {
    Registry("");
    prefix.Write("drive_c/Apps/Sketra/Sketra9.exe", "");
    setenv("SKUPDATE_OPEN_FILE", "C:\\Apps\\Sketra\\Sketra9.exe", 1);
    ASSERT_TRUE(BuildFolderSet());
    EXPECT_STREQ(g_state.installFolder, "C:\\Apps\\Sketra");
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
    ASSERT_TRUE(BuildFolderSet());
    EXPECT_STREQ(g_state.installFolder, "C:\\Sketra");
    EXPECT_TRUE(prefix.Messages().empty());

    Registry("[HKEY_CLASSES_ROOT\\.SKX\\shell\\open\\command]\r\n"
             "@=\"Sketra9.exe %1\"\r\n");
    prefix.Write("drive_c/Apps/Sketra/Sketra9.exe", "");
    setenv("SKUPDATE_OPEN_FILE", "C:\\Apps\\Sketra\\Sketra9.exe", 1);
    ASSERT_TRUE(BuildFolderSet());
    EXPECT_STREQ(g_state.installFolder, "C:\\Apps\\Sketra");
    EXPECT_EQ(prefix.Messages(),
              std::vector<std::string>{"Open Sketra9.exe: C:\\Apps\\Sketra\\Sketra9.exe"});
}

TEST_F(FolderSetTest, AnInstallationAtADrivesRootUsesTheDriveAsInstallFolder) {
    Registry("[HKEY_CLASSES_ROOT\\Sketra.Drawing.9\\shell\\open\\command]\r\n"
             "@=\"D:\\\\Sketra9.exe \\\"%1\\\"\"\r\n");
    ASSERT_TRUE(BuildFolderSet());
    EXPECT_STREQ(g_state.installFolder, "D:");
    EXPECT_STREQ(g_state.toolsFolder, "D:\\Sketra Tools");
    EXPECT_STREQ(g_state.userFolder, "D:\\User");
    EXPECT_STREQ(g_state.extrasFolder, "D:\\Extras");
    EXPECT_STREQ(g_state.dataFolder, "D:\\DATA");
}

TEST_F(FolderSetTest, TheInstallFolderIsCutOnlyPastPositionThree) {
    // One level below the root: the backslash before "User" lies at position 5.
    Registry("[HKEY_CLASSES_ROOT\\Sketra.Drawing.9\\shell\\open\\command]\r\n"
             "@=\"C:\\\\Sk\\\\Sketra9.exe\"\r\n");
    ASSERT_TRUE(BuildFolderSet());
    EXPECT_STREQ(g_state.installFolder, "C:\\Sk");
    EXPECT_STREQ(g_state.tutorialFolder, "C:\\Sk\\Tutorial");
}
