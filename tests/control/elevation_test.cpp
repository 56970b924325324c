/*
 * Tests of the updater's copy with administrator rights: how its command line is built and read,
 * when a run needs such a copy, and how the copy's outcome comes back through its exit code.
 * ElevatedCopyCommandLine appends a folder set to the original command line, and
 * ReadElevatedCopyCommandLine must recover that set exactly or refuse the line. NeedsElevation is
 * checked against g_state (plan.copy, executableFolder), the SKUPDATE_ELEVATED variable and the
 * emulated drive's denied.txt. CopyExitCode turns the work folder's SKUpdate.ini into a code, and
 * ReadCopyExitCode turns it back. Each test starts from ResetUpdateState and a fresh TestPrefix.
 */
#include "control/elevation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "control/copy_command_line.h"
#include "control/run_outcome.h"
#include "control/run_plan.h"
#include "control/startup.h"
#include "control/update_state.h"
#include "tests/support/test_prefix.h"

namespace {

// A folder set whose folders hold what would make a run silent, split an
// argument, or look like the marker.
FolderSet OddFolders() {
    FolderSet set = {};
    strcpy(set.folders[kSectionCore], "D:\\T-S [x]\\\"q");
    strcpy(set.folders[kSectionTools], "D:\\T-S [x]\\\"q\\Sketra Tools");
    strcpy(set.folders[kSectionTemplate], "E:\\a-s b\\/elevated:.");
    return set;
}

} // namespace

TEST(Elevation, TheCopysCommandLineCarriesTheFoldersAndIsSilentExactlyWhenTheOriginalWas) {
    // The empty set is built into a command line too, but with no install folder it must read back
    // as no copy.
    const FolderSet sets[] = {OddFolders(), FolderSet{}};
    const char* originals[] = {"",    "-s",         "-S",     "/x-s", "\"C:\\My-Stuff\\a.skd\"",
                               "a b", "/elevated:", "\t-s\t", "-undo"};
    for (const FolderSet& folders : sets) {
        for (const char* original : originals) {
            SCOPED_TRACE(original);
            // Static, so the 32768-byte buffer is not on the stack; each call overwrites it.
            static char copy[32768];
            ASSERT_TRUE(ElevatedCopyCommandLine(original, folders, copy, sizeof copy));
            // The copy's line must begin with the original, byte for byte, so the folder set can
            // only be appended after it.
            EXPECT_EQ(strncmp(copy, original, strlen(original)), 0);
            EXPECT_EQ(IsSilentCommandLine(copy), IsSilentCommandLine(original));
            FolderSet read = {};
            bool isCopy = ReadElevatedCopyCommandLine(copy, &read);
            // A set without an install folder is no folder set to hand over.
            EXPECT_EQ(isCopy, folders.folders[kSectionCore][0] != 0);
            if (isCopy) {
                // Every byte comes back, but each "/" as the "\\" Windows reads it as.
                FolderSet expected = folders;
                for (auto& folder : expected.folders) {
                    std::replace(folder, folder + strlen(folder), '/', '\\');
                }
                EXPECT_EQ(memcmp(&read, &expected, sizeof read), 0);
            }
            // No original reads as a copy, not even the bare "/elevated:", which carries no
            // folders.
            EXPECT_FALSE(ReadElevatedCopyCommandLine(original, &read));
        }
    }
    char small[40];
    // Forty bytes cannot hold "-s" plus two hex digits for each byte of the odd folders, so
    // building must report failure.
    EXPECT_FALSE(ElevatedCopyCommandLine("-s", OddFolders(), small, sizeof small));
}

TEST(Elevation, OnlyAWholeFolderSetMakesACopy) {
    // "C:\S" is 433A5C53; twelve "." follow it for the other twelve folders.
    const std::string whole = "/elevated:433A5C53............";
    struct Case {
        std::string commandLine;
        bool copy;
    } cases[] = {
        {whole, true},
        {"-s " + whole, true},
        {"/elevated:433a5c53............", false},   // lower-case digits
        {"/elevated:433A5C5............", false},    // odd length
        {"/elevated:00433A5C53............", false}, // a zero byte
        {"/elevated:433A5C53...........", false},    // a folder short
        {"/elevated:433A5C53.............", false},  // a folder more
        {whole + " x", false},                       // not the last argument
        {"/elevated:............", false},           // no install folder
        {"/elevated:" + std::string(2 * 1024, 'A') + "............", false}, // too long
        {"/elevated:", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine.substr(0, 60));
        FolderSet folders = {};
        EXPECT_EQ(ReadElevatedCopyCommandLine(c.commandLine.c_str(), &folders), c.copy);
        // A refused line must leave the install folder empty; an accepted one yields exactly
        // "C:\S".
        EXPECT_STREQ(folders.folders[kSectionCore], c.copy ? "C:\\S" : "");
    }
}

class NeedsElevationTest : public ::testing::Test {
  protected:
    TestPrefix prefix;

    void SetUp() override {
        ResetUpdateState();
        // The program file makes the install folder exist on the emulated drive, since a missing
        // folder never needs rights.
        prefix.Write("drive_c/Program Files/Sketra 9/Sketra9.exe", "x");
        strcpy(g_state.executableFolder, "C:\\Program Files\\Sketra 9\\");
    }
    void TearDown() override {
        // Cleared so that a case which set it cannot leak into other tests.
        unsetenv("SKUPDATE_ELEVATED");
    }
};

TEST_F(NeedsElevationTest, OnlyAWriteDeniedToAProcessWithoutRightsNeedsACopy) {
    struct Case {
        const char* denied;
        bool elevated;
        bool copy;
        const char* folder;
        bool needs;
    } cases[] = {
        {"", false, false, "C:\\Program Files\\Sketra 9\\", false},
        {"C:\\Program Files\\Sketra 9\n", false, false, "C:\\Program Files\\Sketra 9\\", true},
        {"C:\\Program Files\n", false, false, "C:\\program files\\SKETRA 9\\", true},
        {"C:\\Program Files\\Sketra 9\n", true, false, "C:\\Program Files\\Sketra 9\\", false},
        {"C:\\Program Files\\Sketra 9\n", false, true, "C:\\Program Files\\Sketra 9\\", false},
        // Elevated and still denied: rights cannot help, the run goes on.
        {"!C:\\Program Files\\Sketra 9\n", true, false, "C:\\Program Files\\Sketra 9\\", false},
        // A folder that is not there is no matter of rights.
        {"C:\\Program Files\n", false, false, "C:\\Program Files\\Gone\\", false},
        // Only the folder and what lies below it are denied.
        {"C:\\Program Files\\Sketra\n", false, false, "C:\\Program Files\\Sketra 9\\", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.denied) + " " + c.folder);
        // Rewritten for each case, so a case sees only its own denied folders.
        prefix.Write("denied.txt", c.denied);
        if (c.elevated) {
            setenv("SKUPDATE_ELEVATED", "1", 1);
        } else {
            unsetenv("SKUPDATE_ELEVATED");
        }
        // Both the copy flag and the rights flag turn the need off, as the fourth and fifth cases
        // show.
        g_state.plan.copy = c.copy;
        strcpy(g_state.executableFolder, c.folder);
        EXPECT_EQ(NeedsElevation(), c.needs);
    }
    // The probe leaves nothing behind.
    EXPECT_FALSE(prefix.Exists(std::string("drive_c/Program Files/Sketra 9/") + kWriteProbeName));
    std::vector<std::string> left;
    // Listing the whole folder catches any file the probe left, whatever its name.
    for (const auto& entry :
         std::filesystem::directory_iterator(prefix.Host("drive_c/Program Files/Sketra 9"))) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"Sketra9.exe"});
}

TEST(Elevation, TheCopysOutcomeComesBackByItsExitCode) {
    TestPrefix prefix;
    ResetUpdateState();
    // CopyExitCode reads SKUpdate.ini from this work folder.
    strcpy(g_state.workFolder, "C:\\Temp\\SKUpdate\\");
    struct Case {
        const char* descriptor;
        bool recorded;
        int failed;
    } cases[] = {
        {"[Build]\r\nversion=689\r\n", false, 0},
        {"[Build]\r\nversion=689\r\n[Status]\r\nCurStat=3\r\n", true, 0},
        {"[Status]\r\nCurStat=4\r\nErrorCode=2\r\n", true, 2},
        {"[Status]\r\nCurStat=4\r\nErrorCode=32767\r\n", true, 32767},
        {"[Status]\r\nCurStat=1\r\n", false, 0},
        {"[Status]\r\nCurStat=4\r\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        prefix.Write("drive_c/Temp/SKUpdate/SKUpdate.ini", c.descriptor);
        int failed = -1;
        // Only a finished status is recorded: CurStat=3, or CurStat=4 with an ErrorCode. For
        // example, "CurStat=4, ErrorCode=2" gives a recorded failure of 2, while CurStat=4 alone
        // is not recorded.
        EXPECT_EQ(ReadCopyExitCode(CopyExitCode(), &failed), c.recorded);
        if (c.recorded) {
            EXPECT_EQ(failed, c.failed);
        }
    }
    int failed = 0;
    // Ordinary exit codes, from 0 through all ones, must never be read as a copy's record.
    for (uint32_t exitCode : {0u, 1u, 3u, 4u, 0xFFFFu, 0x20000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(ReadCopyExitCode(exitCode, &failed)) << exitCode;
    }
}
