#include "control/elevation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "control/startup.h"
#include "core/update_state.h"
#include "tests/support/test_prefix.h"

TEST(Elevation, TheCopysCommandLineCarriesTheWorkFolderAndIsSilentExactlyWhenTheOriginalWas) {
    // Work folders whose text would make a run silent or split an argument.
    const char* folders[] = {"C:\\Temp\\SKUpdate\\",
                             "C:\\Users\\ann-smith\\AppData\\Local\\Temp\\skupdate\\",
                             "D:\\T-S [x]\\\"q\\SKUpdate\\"};
    const char* originals[] = {"",    "-s",         "-S",    "/x-s", "\"C:\\My-Stuff\\a.skd\"",
                               "a b", "/elevated:", "\t-s\t"};
    for (const char* folder : folders) {
        for (const char* original : originals) {
            SCOPED_TRACE(std::string(original) + " " + folder);
            char copy[512];
            ASSERT_TRUE(ElevatedCopyCommandLine(original, folder, copy, sizeof copy));
            EXPECT_EQ(strncmp(copy, original, strlen(original)), 0);
            EXPECT_EQ(IsSilentCommandLine(copy), IsSilentCommandLine(original));
            char read[256] = "unchanged";
            EXPECT_TRUE(ReadElevatedCopyCommandLine(copy, read, sizeof read));
            EXPECT_STREQ(read, folder);
            EXPECT_FALSE(ReadElevatedCopyCommandLine(original, read, sizeof read));
        }
    }
    char small[24];
    EXPECT_FALSE(ElevatedCopyCommandLine("-s", "C:\\Temp\\SKUpdate\\", small, sizeof small));
}

TEST(Elevation, ACopyWorksOnlyInAFolderOfOurs) {
    // Hexadecimal of "C:\Windows\", of "C:\T\SKUpdate\", and broken forms.
    struct Case {
        const char* commandLine;
        const char* folder; // null: not a copy
    } cases[] = {
        {"/elevated:433A5C57696E646F77735C", nullptr},
        {"/elevated:433A5C545C534B5570646174655C", "C:\\T\\SKUpdate\\"},
        {"-s /elevated:433a5c545c736b7570646174655c", nullptr}, // lower-case digits
        {"/elevated:433A5C545C534B5570646174655", nullptr},     // odd length
        {"/elevated:00433A5C545C534B5570646174655C", nullptr},  // a zero byte
        {"/elevated:433A5C545C534B5570646174655C x", nullptr},  // not the last argument
        {"/elevated:", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        char folder[64];
        bool copy = ReadElevatedCopyCommandLine(c.commandLine, folder, sizeof folder);
        EXPECT_EQ(copy, c.folder != nullptr);
        if (copy) {
            EXPECT_STREQ(folder, c.folder);
        }
    }
    char tiny[8];
    EXPECT_FALSE(
        ReadElevatedCopyCommandLine("/elevated:433A5C545C534B5570646174655C", tiny, sizeof tiny));
}

class NeedsElevationTest : public ::testing::Test {
  protected:
    TestPrefix prefix;

    void SetUp() override {
        ResetUpdateState();
        prefix.Write("drive_c/Program Files/Sketra 9/Sketra9.exe", "x");
        strcpy(g_state.executableFolder, "C:\\Program Files\\Sketra 9\\");
    }
    void TearDown() override {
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
        prefix.Write("denied.txt", c.denied);
        if (c.elevated) {
            setenv("SKUPDATE_ELEVATED", "1", 1);
        } else {
            unsetenv("SKUPDATE_ELEVATED");
        }
        g_state.elevatedCopy = c.copy ? 1 : 0;
        strcpy(g_state.executableFolder, c.folder);
        EXPECT_EQ(NeedsElevation(), c.needs);
    }
    // The probe leaves nothing behind.
    EXPECT_FALSE(prefix.Exists(std::string("drive_c/Program Files/Sketra 9/") + kWriteProbeName));
    std::vector<std::string> left;
    for (const auto& entry :
         std::filesystem::directory_iterator(prefix.Host("drive_c/Program Files/Sketra 9"))) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"Sketra9.exe"});
}

TEST(Elevation, OnlyAnOutcomeOfTheWorkerCountsAsTheCopyHavingRunTheUpdate) {
    TestPrefix prefix;
    ResetUpdateState();
    strcpy(g_state.workFolder, "C:\\Temp\\SKUpdate\\");
    struct Case {
        const char* descriptor;
        bool recorded;
    } cases[] = {
        {"[Build]\r\nversion=689\r\n", false},
        {"[Build]\r\nversion=689\r\n[Status]\r\nCurStat=3\r\n", true},
        {"[Status]\r\nCurStat=4\r\nErrorCode=2\r\n", true},
        {"[Status]\r\nCurStat=1\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        prefix.Write("drive_c/Temp/SKUpdate/SKUpdate.ini", c.descriptor);
        EXPECT_EQ(CopyRecordedOutcome(), c.recorded);
    }
}
