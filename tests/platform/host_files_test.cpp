// What only the host emulation of Windows files does: the mapping of Windows
// paths onto the prefix and its temporary folder. The rules both backends keep
// are platform_contract_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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

// The account's temporary folder named with "/" is handed out with "\\" alone,
// as every path the updater takes in.
TEST(HostFiles, TheTempFolderNamedThroughASlashHoldsBackslashes) {
    TestPrefix prefix;
    setenv("SKUPDATE_TEMP", "C:/Users/Bob/Temp/", 1);
    char temp[64];
    uint32_t length = OsTempPath(temp, sizeof temp);
    unsetenv("SKUPDATE_TEMP");
    EXPECT_STREQ(temp, "C:\\Users\\Bob\\Temp\\");
    EXPECT_EQ(length, 18u);
}

// The reliability suites read from the operation log which record a journal
// write carries: its first word, after a tab, and nothing for other bytes.
TEST(HostFiles, TheOperationLogNamesTheFirstWordOfAWrite) {
    TestPrefix prefix;
    prefix.Write("drive_c/App/keep", "");
    struct Case {
        const char* bytes;
        const char* logged;
    } cases[] = {
        {"entry 3 1 24:0 *0\r\n", "\tentry"},
        {"done 3 *0\r\n", "\tdone"},
        {"\x01SZDD", ""},
        {"", ""},
        {"abcdefghijklmnopqrstuvwxyz", "\tabcdefghijklmnop"},
    };
    std::string log = prefix.Host("operations.log");
    setenv("SKUPDATE_FAULT_LOG", log.c_str(), 1);
    OsFile file = OsFileCreate("C:\\App\\SKUpdate Journal.txt");
    ASSERT_NE(file, kOsNoFile);
    std::string expected = "create C:\\App\\SKUpdate Journal.txt\n";
    for (const Case& c : cases) {
        uint32_t written = 0;
        EXPECT_TRUE(OsFileWrite(file, c.bytes, static_cast<uint32_t>(strlen(c.bytes)), &written));
        expected += "write " + prefix.Host("drive_c/App/SKUpdate Journal.txt") + c.logged + "\n";
    }
    OsFileClose(file);
    unsetenv("SKUPDATE_FAULT_LOG");
    EXPECT_EQ(prefix.Read("operations.log"), expected);
}

namespace {

// Writes bytes to a new file at path, flushed or not, and closes it.
void WriteFile(const char* path, const char* bytes, bool flush) {
    OsFile file = OsFileCreate(path);
    ASSERT_NE(file, kOsNoFile);
    uint32_t written = 0;
    EXPECT_TRUE(OsFileWrite(file, bytes, static_cast<uint32_t>(strlen(bytes)), &written));
    EXPECT_TRUE(!flush || OsFileFlush(file));
    OsFileClose(file);
}

} // namespace

// The power-loss suite builds its states from the mirror: only flushed bytes
// reach it, a rename reaches it only when the file's data did, and the other
// changes of names follow at once.
TEST(HostFiles, ThePowerLossMirrorKeepsOnlyWhatWasFlushed) {
    TestPrefix prefix;
    prefix.Write("drive_c/App/old.txt", "old");
    prefix.Write("drive_c/App/gone.txt", "gone");
    prefix.Write("mirror/drive_c/App/old.txt", "old");
    prefix.Write("mirror/drive_c/App/gone.txt", "gone");
    setenv("SKUPDATE_DURABLE", prefix.Host("mirror").c_str(), 1);

    WriteFile("C:\\App\\a.txtTemp", "flushed", true);
    EXPECT_TRUE(OsReplaceFile("C:\\App\\a.txtTemp", "C:\\App\\a.txt"));
    WriteFile("C:\\App\\b.txtTemp", "not flushed", false);
    EXPECT_TRUE(OsReplaceFile("C:\\App\\b.txtTemp", "C:\\App\\old.txt"));
    OsFile journal = OsFileCreate("C:\\App\\j.txt");
    ASSERT_NE(journal, kOsNoFile);
    uint32_t written = 0;
    EXPECT_TRUE(OsFileWrite(journal, "one ", 4, &written) && OsFileFlush(journal));
    EXPECT_TRUE(OsFileWrite(journal, "two ", 4, &written));
    OsFileClose(journal);
    EXPECT_TRUE(OsCreateFolder("C:\\App\\Backup"));
    EXPECT_TRUE(OsCopyFile("C:\\App\\a.txt", "C:\\App\\Backup\\a.txt"));
    EXPECT_TRUE(OsDeleteFile("C:\\App\\gone.txt"));
    unsetenv("SKUPDATE_DURABLE");

    EXPECT_EQ(prefix.Read("mirror/drive_c/App/a.txt"), "flushed");
    EXPECT_FALSE(prefix.Exists("mirror/drive_c/App/a.txtTemp"));
    EXPECT_EQ(prefix.Read("drive_c/App/old.txt"), "not flushed");
    EXPECT_EQ(prefix.Read("mirror/drive_c/App/old.txt"), "old");
    EXPECT_FALSE(prefix.Exists("mirror/drive_c/App/b.txtTemp"));
    EXPECT_EQ(prefix.Read("mirror/unflushed.txt"), "rename " +
                                                       prefix.Host("drive_c/App/b.txtTemp") + " " +
                                                       prefix.Host("drive_c/App/old.txt") + "\n");
    EXPECT_EQ(prefix.Read("mirror/drive_c/App/j.txt"), "one ");
    EXPECT_EQ(prefix.Read("mirror/drive_c/App/Backup/a.txt"), "flushed");
    EXPECT_FALSE(prefix.Exists("mirror/drive_c/App/gone.txt"));
}

namespace {

// What a listing of pattern gives: each name with its isFolder and isLink.
std::map<std::string, std::pair<bool, bool>> Listed(const char* pattern) {
    std::map<std::string, std::pair<bool, bool>> listed;
    OsFindData found;
    OsFind find = OsFindFirst(pattern, &found);
    if (find != kOsNoFind) {
        do {
            listed[found.name] = {found.isFolder, found.isLink};
        } while (OsFindNext(find, &found));
        OsFindClose(find);
    }
    return listed;
}

} // namespace

// Unix names may hold what no Windows name holds; joined to a Windows path such
// a name reads as another ("..\victim.txt" as the folder above), so it is
// never listed.
TEST(HostFiles, NamesNoWindowsFileMayHaveAreNotListed) {
    TestPrefix prefix;
    const char* const odd[] = {"..\\victim.txt", "a:b", "a*b", "q\"", "a|b", "tab\t", "dot."};
    for (const char* name : odd) {
        prefix.Write(std::string("drive_c/Work/") + name, "odd");
    }
    prefix.Write("drive_c/Work/plain.txt", "plain");
    using Entry = std::pair<bool, bool>;
    EXPECT_EQ(Listed("C:\\Work\\*.*"),
              (std::map<std::string, Entry>{
                  {".", {true, false}}, {"..", {true, false}}, {"plain.txt", {false, false}}}));
}

// A file created at a name that is a symbolic link to someone's file (the
// host's stand-in for a reparse point) gives the name a file of its own: the
// file the link led to keeps its bytes.
TEST(HostFiles, ACreateAtALinkReplacesTheLinkNotItsTarget) {
    TestPrefix prefix;
    prefix.Write("drive_c/victim.txt", "victim");
    std::filesystem::create_directories(prefix.Host("drive_c/Work"));
    std::filesystem::create_symlink(prefix.Host("drive_c/victim.txt"),
                                    prefix.Host("drive_c/Work/flyer.tplTemp"));
    OsFile file = OsFileCreate("C:\\Work\\flyer.tplTemp");
    ASSERT_NE(file, kOsNoFile);
    uint32_t written = 0;
    ASSERT_TRUE(OsFileWrite(file, "new", 3, &written));
    OsFileClose(file);
    EXPECT_EQ(prefix.Read("drive_c/victim.txt"), "victim");
    EXPECT_EQ(prefix.Read("drive_c/Work/flyer.tplTemp"), "new");
    EXPECT_FALSE(OsIsLink("C:\\Work\\flyer.tplTemp"));
}

// The host can link to a file, which Wine shows as a plain file
// (platform_contract_test.cpp holds links to folders on both backends). A
// link is one whether or not what it leads to exists.
TEST(HostFiles, ALinkToAFileIsALink) {
    TestPrefix prefix;
    prefix.Write("drive_c/Work/plain.txt", "plain");
    prefix.Write("drive_c/victim.txt", "victim");
    std::filesystem::create_symlink(prefix.Host("drive_c/victim.txt"),
                                    prefix.Host("drive_c/Work/link.txt"));
    std::filesystem::create_symlink(prefix.Host("drive_c/missing.txt"),
                                    prefix.Host("drive_c/Work/dangling.txt"));
    EXPECT_TRUE(OsIsLink("C:\\Work\\link.txt"));
    EXPECT_TRUE(OsIsLink("C:\\Work\\dangling.txt"));
    EXPECT_FALSE(OsIsLink("C:\\Work\\plain.txt"));
    EXPECT_FALSE(OsIsLink("C:\\victim.txt"));
    using Entry = std::pair<bool, bool>;
    EXPECT_EQ(Listed("C:\\Work\\*.txt"),
              (std::map<std::string, Entry>{{"plain.txt", {false, false}},
                                            {"link.txt", {false, true}},
                                            {"dangling.txt", {false, true}}}));
}
