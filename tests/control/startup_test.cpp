#include "control/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/run_outcome.h"
#include "control/update_state.h"
#include "core/names.h"
#include "format/byte_sum.h"
#include "tests/support/test_prefix.h"

TEST(Startup, TestBytesHaveTheSumAsked) {
    for (unsigned sum : {0u, 1u, 255u, 127u, 128u, 0xF95827BCu, 0xFFFFFF80u, 0xFFFFFF7Fu}) {
        std::string bytes = BytesWithSum(sum);
        EXPECT_EQ(ByteSum(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), sum);
    }
}

class LocateTest : public ::testing::Test {
  protected:
    TestPrefix prefix;
    Journal* journal = NewJournal(1);
    void TearDown() override {
        EXPECT_TRUE(JournalStateHolds(journal));
        FreeJournal(journal);
    }

    void Registry(const std::string& entries) {
        prefix.Write("registry.reg", "REGEDIT4\r\n\r\n" + entries);
    }
};

TEST_F(LocateTest, QuotedCommandWithBlankAndArgumentFindsAKnownBuild) {
    Registry("[HKEY_CLASSES_ROOT\\Applications\\sketra9.exe\\shell\\open\\command]\r\n"
             "@=\"\\\"C:\\\\Program Files\\\\Sketra 9\\\\Sketra9.exe\\\" \\\"%1\\\"\"\r\n");
    prefix.Write("drive_c/Program Files/Sketra 9/Sketra9.exe", BytesWithSum(0xF99B1204));
    EXPECT_TRUE(LocateAndIdentify(journal));
    EXPECT_TRUE(prefix.Messages().empty());
    EXPECT_STREQ(g_state.executableFolder, "C:\\Program Files\\Sketra 9\\");
}

TEST_F(LocateTest, TheFirstRegisteredKeyWinsAndTheThirdIsNotRead) {
    // The first key is missing; the second names a known build; the third an
    // unknown one, which would be refused if it were read.
    Registry("[HKEY_CLASSES_ROOT\\.SKD\\shell\\open\\command]\r\n"
             "@=\"C:\\\\Good\\\\Sketra9.exe %1\"\r\n"
             "[HKEY_CLASSES_ROOT\\Sketra.Drawing.9\\shell\\open\\command]\r\n"
             "@=\"C:\\\\Bad\\\\Sketra9.exe %1\"\r\n");
    prefix.Write("drive_c/Good/Sketra9.exe", BytesWithSum(255));
    prefix.Write("drive_c/Bad/Sketra9.exe", BytesWithSum(256));
    EXPECT_TRUE(LocateAndIdentify(journal));
    EXPECT_TRUE(prefix.Messages().empty());
}

TEST_F(LocateTest, UnknownBuildIsRefused) {
    Registry("[HKEY_CLASSES_ROOT\\Sketra.Drawing.9\\shell\\open\\command]\r\n"
             "@=\"C:\\\\Sketra\\\\Sketra9.exe\"\r\n");
    prefix.Write("drive_c/Sketra/Sketra9.exe", BytesWithSum(254));
    EXPECT_FALSE(LocateAndIdentify(journal));
    EXPECT_EQ(prefix.Messages(),
              std::vector<std::string>{"Sketra Error: This copy of Sketra cannot be updated."});
}

TEST_F(LocateTest, ACommandWithoutBackslashAsksWhereTheExecutableIs) {
    Registry("[HKEY_CLASSES_ROOT\\Sketra.Drawing.9\\shell\\open\\command]\r\n"
             "@=\"Sketra9.exe %1\"\r\n");
    prefix.Write("drive_c/Sketra9.exe", BytesWithSum(255)); // must not be found by accident
    prefix.Write("drive_c/Picked/Sketra9.exe", BytesWithSum(255));
    setenv("SKUPDATE_OPEN_FILE", "C:\\Picked\\Sketra9.exe", 1);
    bool located = LocateAndIdentify(journal);
    unsetenv("SKUPDATE_OPEN_FILE");
    EXPECT_TRUE(located);
    EXPECT_EQ(prefix.Messages(),
              std::vector<std::string>{"Open Sketra9.exe: C:\\Picked\\Sketra9.exe"});
}

// A command with no backslash is no registered command: the next key counts,
// and with none the first dialog asks (a cancel there means not located).
TEST_F(LocateTest, ACommandWithoutBackslashIsNoRegisteredCommand) {
    Registry("[HKEY_CLASSES_ROOT\\Applications\\sketra9.exe\\shell\\open\\command]\r\n"
             "@=\"Sketra9.exe %1\"\r\n"
             "[HKEY_CLASSES_ROOT\\Sketra.Drawing.9\\shell\\open\\command]\r\n"
             "@=\"C:\\\\Sketra\\\\Sketra9.exe %1\"\r\n");
    prefix.Write("drive_c/Sketra/Sketra9.exe", BytesWithSum(255));
    EXPECT_TRUE(LocateAndIdentify(journal));
    EXPECT_TRUE(prefix.Messages().empty());

    Registry("[HKEY_CLASSES_ROOT\\.SKD\\shell\\open\\command]\r\n"
             "@=\"\\\"Sketra9.exe\\\" \\\"%1\\\"\"\r\n");
    EXPECT_FALSE(LocateAndIdentify(journal)); // no answer: the dialog is cancelled
    EXPECT_EQ(prefix.Messages(),
              (std::vector<std::string>{"Open Sketra9.exe: cancelled",
                                        "Sketra Error: Sketra cannot be located."}));
}

TEST_F(LocateTest, TheApplicationWindowStopsTheUpdater) {
    prefix.Write("windows.txt", "Shell_TrayWnd\nsk7aplclass\n");
    EXPECT_FALSE(InstanceGuard()); // the class name comparison is case-sensitive
    prefix.Write("windows.txt", "Shell_TrayWnd\nSK7AplClass\n");
    EXPECT_TRUE(InstanceGuard());
    EXPECT_EQ(prefix.Messages(),
              std::vector<std::string>{"Error: Please Quit Sketra before running this Updater"});
}

// Another account's run holds the updater's mutex with rights this user's run
// lacks (a deployment as SYSTEM): the mutex cannot be opened, and that is an
// update in progress, not a free way. The host stands a folder in for it.
TEST_F(LocateTest, AnUpdaterMutexTheUserMayNotOpenIsAnotherUpdate) {
    std::filesystem::create_directories(prefix.Root() + "/mutex/" + kUpdaterMutexName);
    EXPECT_TRUE(InstanceGuard());
    EXPECT_EQ(CurrentRunOutcome(), kOutcomeAnotherUpdate);
    EXPECT_EQ(prefix.Messages(),
              std::vector<std::string>{"Sketra Updater: Another Sketra update is running. Nothing "
                                       "was changed. Wait until it ends, then run this one again "
                                       "if Sketra still needs it."});
}
