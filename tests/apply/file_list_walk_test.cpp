// The entries of a file list on disk as the walk counts them: what the copy
// with administrator rights leaves to the user's process.
#include "apply/file_list_walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/test_prefix.h"

TEST(FileListWalk, TheUsersEntriesAreTheOnesTheWalkReads) {
    struct Case {
        const char* what;
        std::string fileList;
        int all;   // every users' section
        int known; // those whose folder is known: the templates'
    } cases[] = {
        {"both users' sections",
         "[Core]\r\nNumFiles=3\r\n[Template]\r\nNumFiles=5\r\n[Dict]\r\nNumFiles=2\r\n", 7, 5},
        {"a negative count", "[Template]\r\nNumFiles=4\r\n[Dict]\r\nNumFiles=-2\r\n", 4, 4},
        {"the installation's sections take every number",
         "[Core]\r\nNumFiles=32767\r\n[Template]\r\nNumFiles=5\r\n", 0, 0},
        {"one number left for them", "[Core]\r\nNumFiles=32766\r\n[Template]\r\nNumFiles=5\r\n", 1,
         1},
        {"none", "[Core]\r\nNumFiles=3\r\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPrefix prefix;
        prefix.Write("drive_c/Temp/SKUpdate/temp1.cab", c.fileList);
        const char* fileList = "C:\\Temp\\SKUpdate\\temp1.cab";
        FolderSet known = {};
        strcpy(known.folders[kSectionCore], "C:\\Program Files\\Sketra 9");
        strcpy(known.folders[kSectionTemplate], "C:\\Templates");
        EXPECT_EQ(SectionEntryCount(fileList, kWalkUsers), c.all);
        EXPECT_EQ(SectionEntryCount(fileList, kWalkUsers, &known), c.known);
        // One users' section alone: the templates' are the known ones.
        EXPECT_EQ(SectionEntryCount(fileList, 1u << kSectionTemplate), c.known);
    }
}
