// The start-up checks that need no machine: the silent switch and the known
// builds. They run on Windows too (tests/win32).
#include "control/known_builds.h"
#include "control/run_plan.h"

#include <gtest/gtest.h>

TEST(Startup, SilentSwitchIsACaseSensitiveSubstring) {
    struct Case {
        const char* commandLine;
        bool silent;
    } cases[] = {
        {"-s", true},   {"-S", true},  {"/quiet -silent", true},
        {"x-Sy", true}, {"", false},   {"/s", false},
        {"- s", false}, {"--", false}, {"\"-\"s", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSilentCommandLine(c.commandLine), c.silent) << c.commandLine;
    }
}

TEST(Startup, KnownBuildsIncludeTheSpareSlots) {
    EXPECT_TRUE(IsKnownBuild(0xF95827BC));
    EXPECT_TRUE(IsKnownBuild(0xF99B1204));
    EXPECT_TRUE(IsKnownBuild(0xFDFD2FA8));
    EXPECT_TRUE(IsKnownBuild(0xF9B53DB8));
    EXPECT_TRUE(IsKnownBuild(255));
    EXPECT_FALSE(IsKnownBuild(0));
    EXPECT_FALSE(IsKnownBuild(254));
    EXPECT_FALSE(IsKnownBuild(0xF95827BD));
}
