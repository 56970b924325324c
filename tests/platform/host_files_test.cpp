// What only the host emulation of Windows files does: the mapping of Windows
// paths onto the prefix and its temporary folder. The rules both backends keep
// are platform_contract_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/host.h"
#include "platform/platform.h"
#include "tests/support/test_prefix.h"

TEST(HostPath, MapsDrivesFoldsCaseAndDots) {
    TestPrefix prefix;
    prefix.Write("drive_c/Program Files/Sketra/Sketra9.exe", "x");
    EXPECT_EQ(HostPath("C:\\PROGRAM FILES\\sketra\\SKETRA9.EXE"),
              prefix.Host("drive_c/Program Files/Sketra/Sketra9.exe"));
    EXPECT_EQ(HostPath("c:\\Program Files\\..\\..\\..\\Program Files\\.\\New"),
              prefix.Host("drive_c/Program Files/New"));
    EXPECT_EQ(HostPath("\\Temp\\a"), prefix.Host("drive_c/Temp/a"));
    EXPECT_EQ(HostPath("D:\\x"), prefix.Host("drive_d/x"));
}

TEST(HostFiles, TempFolderIsCreatedOnDemand) {
    TestPrefix prefix;
    char temp[2000];
    uint32_t length = OsTempPath(temp, sizeof temp);
    EXPECT_STREQ(temp, "C:\\Temp\\");
    EXPECT_EQ(length, 8u);
    EXPECT_TRUE(prefix.Exists("drive_c/Temp"));
    char tiny[4];
    EXPECT_EQ(OsTempPath(tiny, sizeof tiny), 9u);
}
