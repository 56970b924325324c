// The host emulation of Windows files: the rules the updater relies on.
#include <gtest/gtest.h>

#include <set>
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

// As Windows: trailing dots (and, on the last name, blanks) fall away, so
// "SKUpdate.ini." is the descriptor (tests/win32/platform_contract.cpp holds
// the system to the same cases).
TEST(HostPath, TrailingDotsAndBlanksNameTheSameFile) {
    TestPrefix prefix;
    prefix.Write("drive_c/Work/SKUpdate.ini", "descriptor");
    prefix.Write("drive_c/Work/Sub/temp1.cab", "list");
    const char* const aliases[] = {"C:\\Work\\SKUpdate.ini.", "C:\\Work\\SKUpdate.ini ",
                                   "C:\\Work\\SKUpdate.ini. . ", "C:\\Work.\\SKUpdate.ini"};
    for (const char* alias : aliases) {
        OsFile file = OsFileOpenRead(alias);
        EXPECT_NE(file, kOsNoFile) << alias;
        OsFileClose(file);
    }
    EXPECT_EQ(OsFileOpenRead("C:\\Work \\SKUpdate.ini"), kOsNoFile); // a blank before "\\" stays
    EXPECT_EQ(OsFileOpenRead("C:\\Work\\ SKUpdate.ini"), kOsNoFile); // and a leading one
    EXPECT_TRUE(OsDeleteFile("C:\\Work\\Sub\\temp1.cab."));
    EXPECT_FALSE(prefix.Exists("drive_c/Work/Sub/temp1.cab"));
}

TEST(HostFiles, OpensAreExclusive) {
    TestPrefix prefix;
    prefix.Write("drive_c/a.txt", "abc");
    OsFile first = OsFileOpenRead("C:\\a.txt");
    ASSERT_NE(first, kOsNoFile);
    EXPECT_EQ(OsFileOpenRead("C:\\A.TXT"), kOsNoFile);
    EXPECT_EQ(OsLastError(), kOsErrorSharingViolation);
    EXPECT_FALSE(OsDeleteFile("C:\\a.txt"));
    OsFileClose(first);
    EXPECT_TRUE(OsDeleteFile("C:\\a.txt"));
    EXPECT_EQ(OsFileOpenRead("C:\\a.txt"), kOsNoFile);
    EXPECT_EQ(OsLastError(), kOsErrorFileNotFound);
}

TEST(HostFiles, ReadOnlyFilesRefuseDeleteAndOverwriteUntilMadeNormal) {
    TestPrefix prefix;
    prefix.Write("drive_c/ro.dll", "old");
    prefix.Write("drive_c/new.dll", "new");
    ASSERT_TRUE(OsSetReadOnly("C:\\ro.dll"));
    EXPECT_FALSE(OsDeleteFile("C:\\ro.dll"));
    EXPECT_EQ(OsLastError(), kOsErrorAccessDenied);
    EXPECT_EQ(OsFileCreate("C:\\ro.dll"), kOsNoFile);
    EXPECT_FALSE(OsReplaceFile("C:\\new.dll", "C:\\ro.dll"));
    EXPECT_EQ(prefix.Read("drive_c/ro.dll"), "old");
    ASSERT_TRUE(OsSetNormalAttributes("C:\\ro.dll"));
    EXPECT_TRUE(OsReplaceFile("C:\\new.dll", "C:\\ro.dll"));
    EXPECT_EQ(prefix.Read("drive_c/ro.dll"), "new");
    EXPECT_FALSE(prefix.Exists("drive_c/new.dll"));
}

TEST(HostFiles, MoveNeverReplacesButCopyDoesAndKeepsReadOnly) {
    TestPrefix prefix;
    prefix.Write("drive_c/a", "a");
    prefix.Write("drive_c/b", "b");
    EXPECT_FALSE(OsMoveFile("C:\\a", "C:\\b"));
    EXPECT_EQ(OsLastError(), kOsErrorAlreadyExists);
    EXPECT_TRUE(OsCopyFile("C:\\a", "C:\\b"));
    EXPECT_EQ(prefix.Read("drive_c/b"), "a");
    ASSERT_TRUE(OsSetReadOnly("C:\\a"));
    EXPECT_TRUE(OsCopyFile("C:\\a", "C:\\c"));
    EXPECT_FALSE(OsDeleteFile("C:\\c")); // the copy took the read-only attribute
    EXPECT_FALSE(OsCopyFile("C:\\missing", "C:\\d"));
    EXPECT_TRUE(OsMoveFile("C:\\b", "C:\\e"));
}

TEST(HostFiles, CreateWriteAppendAndSize) {
    TestPrefix prefix;
    OsFile file = OsFileCreate("C:\\log.txt");
    ASSERT_NE(file, kOsNoFile);
    uint32_t done = 0;
    ASSERT_TRUE(OsFileWrite(file, "line1\r\n", 7, &done));
    EXPECT_EQ(done, 7u);
    OsFileClose(file);
    file = OsFileOpenWrite("C:\\LOG.TXT");
    ASSERT_NE(file, kOsNoFile);
    EXPECT_EQ(OsFileSize(file), 7u);
    ASSERT_TRUE(OsFileSeekEnd(file));
    ASSERT_TRUE(OsFileWrite(file, "line2\r\n", 7, &done));
    OsFileClose(file);
    EXPECT_EQ(prefix.Read("drive_c/log.txt"), "line1\r\nline2\r\n");
    file = OsFileCreate("C:\\log.txt"); // truncates
    OsFileClose(file);
    EXPECT_EQ(prefix.Read("drive_c/log.txt"), "");
    EXPECT_EQ(OsFileCreate("C:\\no such folder\\x"), kOsNoFile);
}

TEST(HostFiles, FoldersAndListing) {
    TestPrefix prefix;
    EXPECT_TRUE(OsCreateFolder("C:\\Work"));
    EXPECT_FALSE(OsCreateFolder("C:\\work"));
    EXPECT_EQ(OsLastError(), kOsErrorAlreadyExists);
    EXPECT_FALSE(OsCreateFolder("C:\\Missing\\Child"));
    EXPECT_NE(OsLastError(), kOsErrorAlreadyExists);
    prefix.Write("drive_c/Work/SKUpdate.ini", "");
    prefix.Write("drive_c/Work/temp2.cab", "");
    prefix.Write("drive_c/Work/noext", "");
    prefix.Write("drive_c/Work/Sub/inner", "");

    std::set<std::string> files, folders;
    OsFindData found;
    OsFind find = OsFindFirst("C:\\Work\\*.*", &found);
    ASSERT_NE(find, kOsNoFind);
    do {
        (found.isFolder ? folders : files).insert(found.name);
    } while (OsFindNext(find, &found));
    OsFindClose(find);
    EXPECT_EQ(files, (std::set<std::string>{"SKUpdate.ini", "temp2.cab", "noext"}));
    EXPECT_EQ(folders, (std::set<std::string>{".", "..", "Sub"}));
    EXPECT_EQ(OsFindFirst("C:\\Nowhere\\*.*", &found), kOsNoFind);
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
