#include "package/file_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/update_state.h"
#include "tests/support/test_prefix.h"

namespace {

struct ReadEntryTest : ::testing::Test {
    TestPrefix prefix;
    char destination[kFileListNameSize];
    char packed[kPathSize];

    void SetUp() override {
        ResetUpdateState();
        strcpy(g_state.workFolder, "C:\\Temp\\SKUpdate\\");
        strcpy(g_state.fileListPath, "C:\\Temp\\SKUpdate\\temp1.cab");
        prefix.Write("drive_c/Temp/SKUpdate/temp1.cab", "[Template]\r\n"
                                                        "File27CAB=temp27.cab\r\n"
                                                        "File27Dest=Flyer 1.tpl\r\n"
                                                        "File27Flag=4\r\n"
                                                        "NumFiles=2\r\n"
                                                        "[Tools]\r\n"
                                                        "file5flag=3\r\n"
                                                        "File5Dest=Old Tool.dll\r\n"
                                                        "File6Flag=x\r\n"
                                                        "File6Dest=ignored\r\n"
                                                        "File6CAB=temp6.cab\r\n");
        strcpy(destination, "unchanged");
        strcpy(packed, "unchanged");
    }
};

} // namespace

TEST_F(ReadEntryTest, ReadsFlagDestinationAndPackedPath) {
    EXPECT_EQ(ReadEntry("template", 27, destination, packed, sizeof packed), 4);
    EXPECT_STREQ(destination, "Flyer 1.tpl");
    EXPECT_STREQ(packed, "C:\\Temp\\SKUpdate\\temp27.cab");
}

TEST_F(ReadEntryTest, DeleteReadsNoPackedFileAndFlagZeroTouchesNothing) {
    // Keys in other letter case still match.
    EXPECT_EQ(ReadEntry("Tools", 5, destination, packed, sizeof packed), 3);
    EXPECT_STREQ(destination, "Old Tool.dll");
    EXPECT_STREQ(packed, "unchanged");

    strcpy(destination, "unchanged");
    EXPECT_EQ(ReadEntry("Tools", 6, destination, packed, sizeof packed), 0); // not a number
    EXPECT_EQ(ReadEntry("Tools", 7, destination, packed, sizeof packed), 0); // missing
    EXPECT_EQ(ReadEntry("Core", 27, destination, packed, sizeof packed), 0); // other section
    EXPECT_STREQ(destination, "unchanged");
    EXPECT_STREQ(packed, "unchanged");
}

TEST_F(ReadEntryTest, APackedNameThatLeadsOutOfTheWorkFolderIsLeftEmpty) {
    prefix.Write("drive_c/Temp/SKUpdate/temp1.cab",
                 "[Core]\r\nFile1Flag=4\r\nFile1Dest=a\r\nFile1CAB=..\\..\\Outside.txt\r\n"
                 "File2Flag=4\r\nFile2Dest=a\r\nFile2CAB=C:\\Outside.txt\r\n"
                 "File3Flag=1\r\nFile3Dest=a\r\nFile3CAB=TEMP1.CAB\r\n"
                 "File4Flag=2\r\nFile4Dest=a\r\nFile4CAB=sub/temp2.cab\r\n");
    for (int n = 1; n <= 4; ++n) {
        strcpy(packed, "unchanged");
        EXPECT_NE(ReadEntry("Core", n, destination, packed, sizeof packed), 0);
        EXPECT_STREQ(packed, "") << n;
    }
}

TEST_F(ReadEntryTest, APackedPathTooLongForItsBufferIsLeftEmpty) {
    char small[20];
    EXPECT_EQ(ReadEntry("Template", 27, destination, small, sizeof small), 4);
    EXPECT_STREQ(small, "");
}
