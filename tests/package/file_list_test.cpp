/*
 * Tests ReadEntry, which looks up FileNFlag, FileNDest and FileNCAB in a named section of the file
 * list and returns the flag. The file list is the work file temp1.cab. Destination and packed path
 * are written only for a nonzero numeric flag, and a flag of 3 reads no packed path. A packed name
 * is joined to the work folder only when it names a file the unpacking wrote; otherwise the packed
 * buffer gets an empty string. The fixture presets both buffers to "unchanged", so each test can
 * see which of them a call wrote.
 */
#include "package/file_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/test_prefix.h"

namespace {

struct ReadEntryTest : ::testing::Test {
    TestPrefix prefix;
    // The work folder, against which packed names are resolved, and the file list's own path.
    const WorkFiles work = {"C:\\Temp\\SKUpdate\\", "C:\\Temp\\SKUpdate\\temp1.cab"};
    char destination[kFileListNameSize];
    char packed[kPathSize];

    void SetUp() override {
        // Keys and sections are in mixed case, File6Flag is not a number, and NumFiles is 2 while
        // entry 27 is still listed.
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
    // "template" finds "[Template]", and entry 27 is read although NumFiles says 2. The packed
    // path is the work folder followed by temp27.cab.
    EXPECT_EQ(ReadEntry(work, "template", 27, destination, packed, sizeof packed), 4);
    EXPECT_STREQ(destination, "Flyer 1.tpl");
    EXPECT_STREQ(packed, "C:\\Temp\\SKUpdate\\temp27.cab");
}

TEST_F(ReadEntryTest, DeleteReadsNoPackedFileAndFlagZeroTouchesNothing) {
    // Keys in other letter case still match.
    EXPECT_EQ(ReadEntry(work, "Tools", 5, destination, packed, sizeof packed), 3);
    EXPECT_STREQ(destination, "Old Tool.dll");
    EXPECT_STREQ(packed, "unchanged");

    strcpy(destination, "unchanged");
    EXPECT_EQ(ReadEntry(work, "Tools", 6, destination, packed, sizeof packed), 0); // not a number
    EXPECT_EQ(ReadEntry(work, "Tools", 7, destination, packed, sizeof packed), 0); // missing
    // Entry 27 exists only in the Template section.
    EXPECT_EQ(ReadEntry(work, "Core", 27, destination, packed, sizeof packed), 0); // other section
    EXPECT_STREQ(destination, "unchanged");
    EXPECT_STREQ(packed, "unchanged");
}

// An expansion deletes its source: a packed name must name a file the
// unpacking wrote, not a path elsewhere, and not the file list or the
// descriptor under any name Windows takes for them (it drops trailing dots and
// blanks, and has 8.3 short names).
TEST_F(ReadEntryTest, APackedNameThatIsNoPackedFileIsLeftEmpty) {
    const char* const refused[] = {
        "..\\..\\Outside.txt", "C:\\Outside.txt", "TEMP1.CAB",    "sub/temp2.cab", "temp1.cab.",
        "\"SKUpdate.ini \"",   "temp1.cab. .",    "SKUPDA~1.INI", "TEMP1~1.CAB",   "temp2.cab.",
    };
    // Each refused name gets its own Core entry, numbered from 1 and flagged 4.
    std::string list = "[Core]\r\n";
    int n = 0;
    for (const char* name : refused) {
        ++n;
        list += "File" + std::to_string(n) + "Flag=4\r\nFile" + std::to_string(n) +
                "Dest=a\r\nFile" + std::to_string(n) + "CAB=" + name + "\r\n";
    }
    // Entry 99 is a control: a name the unpacking writes must still resolve.
    list += "File99Flag=1\r\nFile99Dest=a\r\nFile99CAB=temp2.cab\r\n";
    prefix.Write("drive_c/Temp/SKUpdate/temp1.cab", list);
    for (int i = 1; i <= n; ++i) {
        strcpy(packed, "unchanged");
        // The flag is still returned; only the packed path is emptied.
        EXPECT_NE(ReadEntry(work, "Core", i, destination, packed, sizeof packed), 0);
        EXPECT_STREQ(packed, "") << refused[i - 1];
    }
    EXPECT_EQ(ReadEntry(work, "Core", 99, destination, packed, sizeof packed), 1);
    EXPECT_STREQ(packed, "C:\\Temp\\SKUpdate\\temp2.cab");
}

TEST_F(ReadEntryTest, APackedPathTooLongForItsBufferIsLeftEmpty) {
    char small[20];
    // "C:\Temp\SKUpdate\temp27.cab" is 27 characters and needs 28 bytes with the terminator, which
    // is more than 20. The flag is still 4.
    EXPECT_EQ(ReadEntry(work, "Template", 27, destination, small, sizeof small), 4);
    EXPECT_STREQ(small, "");
}
