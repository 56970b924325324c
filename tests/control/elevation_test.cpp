#include "control/elevation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "control/startup.h"
#include "core/update_state.h"
#include "tests/support/test_prefix.h"

TEST(Elevation, TheCopysCommandLineIsMarkedAndSilentExactlyWhenTheOriginalWas) {
    EXPECT_EQ(strstr(kElevatedCopyMarker, "-s"), nullptr);
    EXPECT_EQ(strstr(kElevatedCopyMarker, "-S"), nullptr);
    const char* originals[] = {
        "",    "-s",         "-S",         "/x-s",  "\"C:\\My-Stuff\\a.skd\"",
        "a b", "/elevatedx", "x/elevated", "\t-s\t"};
    for (const char* original : originals) {
        SCOPED_TRACE(original);
        char copy[256];
        ASSERT_TRUE(ElevatedCopyCommandLine(original, copy, sizeof copy));
        EXPECT_EQ(strncmp(copy, original, strlen(original)), 0);
        EXPECT_EQ(IsSilentCommandLine(copy), IsSilentCommandLine(original));
        EXPECT_TRUE(IsElevatedCopyCommandLine(copy));
        EXPECT_FALSE(IsElevatedCopyCommandLine(original));
    }
    char small[8];
    EXPECT_FALSE(ElevatedCopyCommandLine("-s", small, sizeof small));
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
    EXPECT_FALSE(
        prefix.Exists("drive_c/Program Files/Sketra 9/sku" + std::to_string(getpid()) + "_0.tmp"));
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
