#include "control/prepare.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "control/update_state.h"
#include "platform/host/host.h"
#include "platform/platform.h"
#include "tests/support/resources.h"
#include "tests/support/test_prefix.h"

TEST(SplitHandedText, TheWorkFolderFollowsTheFirstBracket) {
    struct Case {
        const char* handed;
        const char* folder; // null: no folder
    } cases[] = {
        {"temp1.cab [C:\\Temp\\SKUpdate\\]", "C:\\Temp\\SKUpdate\\"},
        // a user name with brackets in the temporary folder's path
        {"temp1.cab [C:\\Users\\a[b]\\Temp\\SKUpdate\\]", "C:\\Users\\a[b]\\Temp\\SKUpdate\\"},
        {"temp1.cab [C:\\x [y]\\SKUpdate\\]", "C:\\x [y]\\SKUpdate\\"},
        {"temp1.cab []", ""},
        {"temp1.cab", nullptr},
        {"", nullptr},
        {" [", nullptr},
    };
    for (const Case& c : cases) {
        char folder[2000] = "unchanged";
        bool split = SplitHandedText(c.handed, folder, sizeof folder);
        EXPECT_EQ(split, c.folder != nullptr) << c.handed;
        if (c.folder) {
            EXPECT_STREQ(folder, c.folder) << c.handed;
        }
    }
}

struct PrepareTest : ::testing::Test {
    TestPrefix prefix;
    void SetUp() override {
        ResetUpdateState();
    }
};

TEST_F(PrepareTest, WritesDescriptorAndFileListWholeIntoTheWorkFolder) {
    // Longer files from an earlier run must not leave a stale tail behind.
    prefix.Write("drive_c/Temp/SKUpdate/SKUpdate.ini",
                 "[Build]\r\nversion=600\r\n[Status]\r\nCurStat=4\r\nErrorCode=9\r\n");
    prefix.Write("drive_c/Temp/SKUpdate/temp1.cab", "[Core]\r\nNumFiles=9\r\nFile9Flag=3\r\n");
    UseDataResources(prefix, {{1000, "[Build]\r\nversion=689\r\n"},
                              {1001, "[General]\r\nTotalFiles=0\r\n"},
                              {1002, ""}});
    char handed[2100];
    ASSERT_TRUE(PrepareWorkFolder(handed, sizeof handed));
    EXPECT_STREQ(handed, "temp1.cab [C:\\Temp\\SKUpdate\\]");
    EXPECT_STREQ(g_state.workFolder, "C:\\Temp\\SKUpdate\\");
    EXPECT_EQ(prefix.Read("drive_c/Temp/SKUpdate/SKUpdate.ini"), "[Build]\r\nversion=689\r\n");
    EXPECT_EQ(prefix.Read("drive_c/Temp/SKUpdate/temp1.cab"), "[General]\r\nTotalFiles=0\r\n");
    EXPECT_NE(g_state.packedStore, 0);
}

TEST_F(PrepareTest, AMissingDescriptorOrFileListEndsWithoutAMessage) {
    UseDataResources(prefix, {{1001, "[General]\r\n"}});
    char handed[2100];
    EXPECT_FALSE(PrepareWorkFolder(handed, sizeof handed));
    UseDataResources(prefix, {{1000, "[Build]\r\n"}, {1002, ""}});
    EXPECT_FALSE(PrepareWorkFolder(handed, sizeof handed));
    EXPECT_NE(g_state.packedStore, 0); // the store is found before the file list's failure ends it
    EXPECT_TRUE(prefix.Messages().empty());
}

// A work folder that cannot be made or written ends the run with one message
// naming the folder and the system's reason (silent runs too), before
// anything else is written.
TEST_F(PrepareTest, AWorkFolderThatCannotBePreparedIsNamedInOneMessage) {
    struct Case {
        const char* what;
        const char* planted; // a file at this prefix path, or null
        const char* denied;  // the emulation's denied.txt, or null
        bool elevatedCopy;
        bool diskFull;
        const char* message;
    } cases[] = {
        {"a file where the work folder goes", "drive_c/Temp/SKUpdate", nullptr, false, false,
         "Sketra Updater: The Sketra updater could not prepare its work folder "
         "C:\\Temp\\SKUpdate\\: The system cannot find the path. Nothing was changed."},
        {"a temporary folder no process may write", nullptr, "!C:\\Temp\n", false, false,
         "Sketra Updater: The Sketra updater could not prepare its work folder "
         "C:\\Temp\\SKUpdate\\: Access is denied. Nothing was changed."},
        {"a full disk", nullptr, nullptr, false, true,
         "Sketra Updater: The Sketra updater could not prepare its work folder "
         "C:\\Temp\\SKUpdate\\: There is not enough space on the disk. Nothing was changed."},
        // The copy with administrator rights tries new names and then names
        // the folder it was to make them in.
        {"the copy's private folder refused", nullptr, "!C:\\Windows\\Temp\n", true, false,
         "Sketra Updater: The Sketra updater could not prepare its work folder "
         "C:\\Windows\\Temp\\: Access is denied. Nothing was changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPrefix machine;
        ResetUpdateState();
        g_state.plan.silent = true;
        g_state.plan.copy = g_state.plan.administrator = c.elevatedCopy;
        if (c.planted) {
            machine.Write(c.planted, "planted");
        }
        if (c.denied) {
            machine.Write("denied.txt", c.denied);
        }
        UseDataResources(machine, {{1000, "[Build]\r\nversion=689\r\n"},
                                   {1001, "[General]\r\nTotalFiles=1\r\n"},
                                   {1002, ""}});
        char handed[2100] = "";
        if (c.diskFull) {
            HostResetFaults();
            setenv("SKUPDATE_DISK_FULL_AFTER", "0", 1);
        }
        EXPECT_FALSE(PrepareWorkFolder(handed, sizeof handed));
        unsetenv("SKUPDATE_DISK_FULL_AFTER");
        EXPECT_EQ(machine.Messages(), std::vector<std::string>{c.message});
        EXPECT_FALSE(machine.Exists("drive_c/Temp/SKUpdate/SKUpdate.ini"));
        if (c.planted) {
            EXPECT_EQ(machine.Read(c.planted), "planted");
        }
    }
}

// A standard user may make folders in the system's temporary folder, and a
// taken name is never used: the names of a process with administrator rights
// (the copy, and a run as SYSTEM, whose own temporary folder is this one) must
// be ones no one can make ahead of it. The folders planted here are every name a millisecond clock
// could give for the next 8 seconds (planting them takes less).
TEST_F(PrepareTest, TheWorkFolderNamesOfARunWithAdministratorRightsCannotBeTakenAhead) {
    std::string temp = prefix.Host("drive_c/Windows/Temp");
    ASSERT_EQ(system(("mkdir -p '" + temp + "'").c_str()), 0);
    uint32_t now = OsTickCount();
    for (uint32_t tick = now - 500; tick != now + 8000; ++tick) {
        char name[32];
        snprintf(name, sizeof name, "/SKUpdate-%08X", tick);
        ASSERT_EQ(mkdir((temp + name).c_str(), 0755), 0);
    }
    setenv("SKUPDATE_ELEVATED", "1", 1);
    std::string names[2];
    for (std::string& name : names) {
        ResetUpdateState();
        g_state.plan.silent = true;
        g_state.plan.copy = &name == &names[0];
        g_state.plan.administrator = true;
        UseDataResources(prefix, {{1000, "[Build]\r\nversion=689\r\n"},
                                  {1001, "[General]\r\nTotalFiles=1\r\n"},
                                  {1002, ""}});
        char handed[2100] = "";
        ASSERT_TRUE(PrepareWorkFolder(handed, sizeof handed));
        name = g_state.workFolder;
        // 64 bits of the random generator's, in hexadecimal.
        EXPECT_TRUE(
            std::regex_match(name, std::regex(R"(C:\\Windows\\Temp\\SKUpdate-[0-9A-F]{16}\\)")))
            << name;
    }
    unsetenv("SKUPDATE_ELEVATED");
    EXPECT_NE(names[0], names[1]);
    EXPECT_TRUE(prefix.Messages().empty());
}
