// The rules of platform/platform.h that both backends keep, the same cases on
// each: the host emulation in unit_tests, the win32 backend in unit_tests.exe
// under Wine (tests/win32/CMakeLists.txt), so that a rule the emulation gets
// wrong shows up as a difference between the two. Where Wine itself differs
// from Windows, the case says so and why. Each test works in a new folder of
// its own (tests/support/contract_machine.h). What one backend alone does is
// tested beside it: tests/platform/host_*_test.cpp, tests/win32/win32_backend.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/contract_machine.h"

namespace {

class PlatformContract : public ::testing::Test {
  protected:
    ContractMachine machine;

    std::string Path(const std::string& name) const {
        return machine.Path(name);
    }
    void Write(const std::string& name, const std::string& bytes) const {
        machine.Write(name, bytes);
    }
    std::string Read(const std::string& name) const {
        return machine.Read(name);
    }
    bool Exists(const std::string& name) const {
        return machine.Exists(name);
    }
};

std::set<std::string> NamesIn(const std::string& pattern) {
    std::set<std::string> names;
    OsFindData found;
    OsFind find = OsFindFirst(pattern.c_str(), &found);
    if (find != kOsNoFind) {
        do {
            names.insert(found.name);
        } while (OsFindNext(find, &found));
        OsFindClose(find);
    }
    return names;
}

// The bytes of the file a path names, read as the updater reads: through the
// platform (the machine's Read goes around it where it can).
std::string ReadByPath(const std::string& path) {
    OsFile file = OsFileOpenRead(path.c_str());
    if (file == kOsNoFile) {
        return "(cannot open)";
    }
    char buffer[256];
    uint32_t got = 0;
    bool read = OsFileRead(file, buffer, sizeof buffer, &got);
    OsFileClose(file);
    return read ? std::string(buffer, got) : "(cannot read)";
}

} // namespace

TEST_F(PlatformContract, OpensAreExclusiveAndNamesFoldCase) {
    Write("a.txt", "abc");
    OsFile first = OsFileOpenRead(Path("a.txt").c_str());
    ASSERT_NE(first, kOsNoFile);
    EXPECT_EQ(OsFileOpenRead(Path("A.TXT").c_str()), kOsNoFile);
    EXPECT_EQ(OsLastError(), kOsErrorSharingViolation);
    EXPECT_FALSE(OsDeleteFile(Path("a.txt").c_str()));
    OsFileClose(first);
    EXPECT_TRUE(OsDeleteFile(Path("A.txt").c_str()));
    EXPECT_EQ(OsFileOpenRead(Path("a.txt").c_str()), kOsNoFile);
    EXPECT_EQ(OsLastError(), kOsErrorFileNotFound);
}

TEST_F(PlatformContract, ReadOnlyFilesRefuseDeleteAndOverwriteUntilMadeNormal) {
    Write("ro.dll", "old");
    Write("new.dll", "new");
    ASSERT_TRUE(OsSetReadOnly(Path("ro.dll").c_str()));
    EXPECT_FALSE(OsDeleteFile(Path("ro.dll").c_str()));
    EXPECT_EQ(OsLastError(), kOsErrorAccessDenied);

    // Renaming over a read-only file: Windows refuses (access denied). Wine
    // renames, as a Unix rename needs no write permission on the file it
    // replaces. (The updater makes a target normal before it replaces it.)
    bool replaced = OsReplaceFile(Path("new.dll").c_str(), Path("ro.dll").c_str());
    EXPECT_EQ(replaced, ContractMachine::UnderWine());
    EXPECT_EQ(Read("ro.dll"), ContractMachine::UnderWine() ? "new" : "old");

    ASSERT_TRUE(OsSetNormalAttributes(Path("ro.dll").c_str()));
    Write("new.dll", "newer");
    EXPECT_TRUE(OsReplaceFile(Path("new.dll").c_str(), Path("ro.dll").c_str()));
    EXPECT_EQ(Read("ro.dll"), "newer");
    EXPECT_FALSE(Exists("new.dll"));
}

TEST_F(PlatformContract, ReadOnlyFilesRefuseToBeCreatedAgain) {
    Write("ro.dll", "old");
    ASSERT_TRUE(OsSetReadOnly(Path("ro.dll").c_str()));
    OsFile file = OsFileCreate(Path("ro.dll").c_str());
    if (file == kOsNoFile) {
        EXPECT_EQ(OsLastError(), kOsErrorAccessDenied);
        EXPECT_EQ(Read("ro.dll"), "old");
    } else {
        // Wine leaves this check to the Unix permission bits, which root
        // passes: run as root, Wine opens (and truncates) the file. Windows
        // refuses, and so does Wine run as another user.
        OsFileClose(file);
        EXPECT_TRUE(ContractMachine::UnderWine()) << "a read-only file was opened for writing";
    }
}

TEST_F(PlatformContract, MoveNeverReplacesButCopyDoesAndKeepsReadOnly) {
    Write("a", "a");
    Write("b", "b");
    EXPECT_FALSE(OsMoveFile(Path("a").c_str(), Path("b").c_str()));
    EXPECT_EQ(OsLastError(), kOsErrorAlreadyExists);
    EXPECT_TRUE(OsCopyFile(Path("a").c_str(), Path("b").c_str()));
    EXPECT_EQ(Read("b"), "a");
    ASSERT_TRUE(OsSetReadOnly(Path("a").c_str()));
    // A copy is flushed before it returns, which a read-only copy allows only
    // for a moment: it ends whole and read-only again.
    EXPECT_TRUE(OsCopyFile(Path("a").c_str(), Path("c").c_str()));
    EXPECT_EQ(Read("c"), "a");
    EXPECT_EQ(OsGetAttributes(Path("c").c_str()), kOsAttributeReadOnly);
    EXPECT_FALSE(OsDeleteFile(Path("c").c_str())); // the copy took the read-only attribute
    EXPECT_FALSE(OsCopyFile(Path("missing").c_str(), Path("d").c_str()));
    EXPECT_TRUE(OsMoveFile(Path("b").c_str(), Path("e").c_str()));
}

TEST_F(PlatformContract, CreateWriteAppendAndSize) {
    OsFile file = OsFileCreate(Path("log.txt").c_str());
    ASSERT_NE(file, kOsNoFile);
    uint32_t done = 0;
    ASSERT_TRUE(OsFileWrite(file, "line1\r\n", 7, &done));
    EXPECT_EQ(done, 7u);
    OsFileClose(file);
    file = OsFileOpenWrite(Path("LOG.TXT").c_str());
    ASSERT_NE(file, kOsNoFile);
    EXPECT_EQ(OsFileSize(file), 7u);
    ASSERT_TRUE(OsFileSeekEnd(file));
    ASSERT_TRUE(OsFileWrite(file, "line2\r\n", 7, &done));
    OsFileClose(file);
    EXPECT_EQ(Read("log.txt"), "line1\r\nline2\r\n");
    file = OsFileCreate(Path("log.txt").c_str()); // truncates
    OsFileClose(file);
    EXPECT_EQ(Read("log.txt"), "");
    EXPECT_EQ(OsFileCreate(Path("no such folder\\x").c_str()), kOsNoFile);
}

// The apply flushes a new file again by its name before it renames it into
// place: a new file that went away meanwhile must not come back empty.
TEST_F(PlatformContract, OpeningAnExistingFileForWritingCreatesNothing) {
    EXPECT_EQ(OsFileOpenWriteExisting(Path("gone.dll").c_str()), kOsNoFile);
    EXPECT_EQ(OsLastError(), kOsErrorFileNotFound);
    EXPECT_FALSE(Exists("gone.dll"));
    Write("here.dll", "abc");
    OsFile file = OsFileOpenWriteExisting(Path("HERE.DLL").c_str());
    ASSERT_NE(file, kOsNoFile);
    EXPECT_EQ(OsFileSize(file), 3u);
    EXPECT_TRUE(OsFileFlush(file));
    OsFileClose(file);
    EXPECT_EQ(Read("here.dll"), "abc");
}

// Both renames over a file: the written-through one and the one the next
// flush takes to the disk do the same to the names.
TEST_F(PlatformContract, BothReplacesPutTheNewFileInPlaceInOneStep) {
    for (bool (*replace)(const char*, const char*) : {OsReplaceFile, OsReplaceFileInOrder}) {
        Write("t.dll", "old");
        Write("t.dllTemp", "new");
        OsFile held = OsFileOpenRead(Path("t.dll").c_str());
        EXPECT_FALSE(replace(Path("t.dllTemp").c_str(), Path("t.dll").c_str()));
        OsFileClose(held);
        EXPECT_EQ(Read("t.dll"), "old");
        EXPECT_TRUE(replace(Path("t.dllTemp").c_str(), Path("t.dll").c_str()));
        EXPECT_EQ(Read("t.dll"), "new");
        EXPECT_FALSE(Exists("t.dllTemp"));
        EXPECT_FALSE(replace(Path("t.dllTemp").c_str(), Path("t.dll").c_str()));
        EXPECT_EQ(OsLastError(), kOsErrorFileNotFound);
    }
}

// A patched content file may be up to 4 GB: offsets from 2 GB on (negative
// as 32-bit signed numbers) reach their bytes, for reading and for writing.
TEST_F(PlatformContract, SeeksReachOffsetsPastTwoGigabytes) {
    const uint32_t far = 0xC0000000u;
    OsFile file = OsFileCreate(Path("big.dat").c_str());
    ASSERT_NE(file, kOsNoFile);
    uint32_t done = 0;
    EXPECT_TRUE(OsFileWrite(file, "head", 4, &done));
    EXPECT_TRUE(OsFileSeek(file, far));
    EXPECT_TRUE(OsFileWrite(file, "tail", 4, &done));
    EXPECT_EQ(OsFileSize(file), far + 4);
    OsFileClose(file);
    file = OsFileOpenRead(Path("big.dat").c_str());
    ASSERT_NE(file, kOsNoFile);
    struct Case {
        uint32_t offset;
        const char* bytes;
    } cases[] = {{far, "tail"}, {0x80000000u, "\0\0\0\0"}, {0, "head"}, {far + 2, "il"}};
    for (const Case& c : cases) {
        char got[4] = {1, 1, 1, 1};
        uint32_t size = static_cast<uint32_t>(c.offset == far + 2 ? 2 : 4);
        ASSERT_TRUE(OsFileSeek(file, c.offset)) << c.offset;
        ASSERT_TRUE(OsFileRead(file, got, size, &done)) << c.offset;
        EXPECT_EQ(std::string(got, done), std::string(c.bytes, size)) << c.offset;
    }
    // The last offset a 32-bit position holds, past the end: allowed, and told
    // from a failure even with an earlier error left behind.
    OsSetLastError(kOsErrorAccessDenied);
    EXPECT_TRUE(OsFileSeek(file, 0xFFFFFFFFu));
    OsFileClose(file);
    EXPECT_TRUE(OsDeleteFile(Path("big.dat").c_str()));
}

TEST_F(PlatformContract, FoldersAndListing) {
    EXPECT_TRUE(OsCreateFolder(Path("Work").c_str()));
    EXPECT_FALSE(OsCreateFolder(Path("work").c_str()));
    EXPECT_EQ(OsLastError(), kOsErrorAlreadyExists);
    EXPECT_FALSE(OsCreateFolder(Path("Missing\\Child").c_str()));
    EXPECT_NE(OsLastError(), kOsErrorAlreadyExists);
    Write("Work\\SKUpdate.ini", "");
    Write("Work\\temp2.cab", "");
    Write("Work\\noext", "");
    ASSERT_TRUE(OsCreateFolder(Path("Work\\Sub").c_str()));
    Write("Work\\Sub\\inner", "");

    std::set<std::string> files, folders;
    OsFindData found;
    OsFind find = OsFindFirst(Path("Work\\*.*").c_str(), &found);
    ASSERT_NE(find, kOsNoFind);
    do {
        (found.isFolder ? folders : files).insert(found.name);
    } while (OsFindNext(find, &found));
    OsFindClose(find);
    EXPECT_EQ(files, (std::set<std::string>{"SKUpdate.ini", "temp2.cab", "noext"}));
    EXPECT_EQ(folders, (std::set<std::string>{".", "..", "Sub"}));
    EXPECT_EQ(OsFindFirst(Path("Nowhere\\*.*").c_str(), &found), kOsNoFind);
}

// The updater deletes the files of its work folder by the names a listing
// gives, so a listed name must lead back to the entry listed. Each file here
// holds its own name (UTF-8). "SKUpdate.ini." and "temp1.cab " would lead to
// another file of the folder; "．．＼victim.txt" (fullwidth dots and
// backslash) came out of Windows' ANSI listing as "..\victim.txt", a file of
// the folder above. The host's names are bytes: there it is listed as they
// are, which leads back to it.
TEST_F(PlatformContract, EveryListedNameLeadsBackToItsOwnFile) {
    ASSERT_TRUE(OsCreateFolder(Path("Work").c_str()));
    Write("victim.txt", "victim.txt");
    const char* const names[] = {"SKUpdate.ini", "SKUpdate.ini.", "temp1.cab ",
                                 "\xef\xbc\x8e\xef\xbc\x8e\xef\xbc\xbcvictim.txt"};
    for (const char* name : names) {
        machine.WriteExactName(std::string("Work\\") + name, name);
    }
    std::set<std::string> files;
    OsFindData found;
    OsFind find = OsFindFirst(Path("Work\\*.*").c_str(), &found);
    ASSERT_NE(find, kOsNoFind);
    do {
        if (!found.isFolder) {
            files.insert(found.name);
            EXPECT_EQ(ReadByPath(Path(std::string("Work\\") + found.name)), found.name)
                << "the listed name leads to another file";
        }
    } while (OsFindNext(find, &found));
    OsFindClose(find);
    EXPECT_EQ(files.count("SKUpdate.ini"), 1u) << "the plain name is not listed";
    // A pattern whose only match is skipped matches nothing.
    EXPECT_EQ(OsFindFirst(Path("Work\\temp1.cab*").c_str(), &found), kOsNoFind);
    EXPECT_EQ(OsLastError(), kOsErrorFileNotFound);
}

// A link is told from what it leads to, in a listing and by OsIsLink, with or
// without the trailing backslash (with one, Windows and Wine report the
// folder behind it). Only a link to a folder is held here: Wine cannot make a
// link through Windows' calls, nor shows a Unix link to a file as a link.
TEST_F(PlatformContract, ALinkToAFolderIsToldApart) {
    ASSERT_TRUE(OsCreateFolder(Path("Work").c_str()));
    ASSERT_TRUE(OsCreateFolder(Path("Target").c_str()));
    Write("Target\\inner.txt", "inner");
    Write("Work\\plain.txt", "plain");
    ASSERT_TRUE(machine.MakeFolderLink("Work\\Link", "Target"));

    EXPECT_TRUE(OsIsLink(Path("Work\\Link").c_str()));
    EXPECT_TRUE(OsIsLink(Path("Work\\Link\\").c_str()));
    const char* const notLinks[] = {
        "Target",        "Target\\",  "Work", "Work\\plain.txt", "Work\\Link\\inner.txt",
        "Work\\missing", "Missing\\x"};
    for (const char* name : notLinks) {
        EXPECT_FALSE(OsIsLink(Path(name).c_str())) << name;
    }
    EXPECT_EQ(ReadByPath(Path("Work\\Link\\inner.txt")), "inner"); // a path through it is followed

    int entries = 0;
    OsFindData found;
    OsFind find = OsFindFirst(Path("Work\\*.*").c_str(), &found);
    ASSERT_NE(find, kOsNoFind);
    do {
        ++entries;
        bool link = std::string(found.name) == "Link";
        EXPECT_EQ(found.isLink, link) << found.name;
        if (link) {
            EXPECT_TRUE(found.isFolder);
        }
    } while (OsFindNext(find, &found));
    OsFindClose(find);
    EXPECT_EQ(entries, 4); // ".", "..", plain.txt, Link
}

// Trailing dots (and, on the last name, blanks) fall away, so "SKUpdate.ini."
// is the descriptor. Windows also has 8.3 short names such as "SKUPDA~1.INI";
// Wine makes other short names, so that case is not held.
TEST_F(PlatformContract, TrailingDotsAndBlanksNameTheSameFile) {
    ASSERT_TRUE(OsCreateFolder(Path("Work").c_str()));
    ASSERT_TRUE(OsCreateFolder(Path("Work\\Sub").c_str()));
    Write("Work\\SKUpdate.ini", "descriptor");
    Write("Work\\Sub\\temp1.cab", "list");
    const char* const aliases[] = {"Work\\SKUpdate.ini.", "Work\\SKUpdate.ini ",
                                   "Work\\SKUpdate.ini. . ", "Work.\\SKUpdate.ini"};
    for (const char* alias : aliases) {
        OsFile file = OsFileOpenRead(Path(alias).c_str());
        EXPECT_NE(file, kOsNoFile) << alias;
        OsFileClose(file);
    }
    EXPECT_EQ(OsFileOpenRead(Path("Work \\SKUpdate.ini").c_str()), kOsNoFile); // a blank stays
    EXPECT_EQ(OsFileOpenRead(Path("Work\\ SKUpdate.ini").c_str()), kOsNoFile); // a leading one too
    EXPECT_TRUE(OsDeleteFile(Path("Work\\Sub\\temp1.cab.").c_str()));
    EXPECT_FALSE(Exists("Work\\Sub\\temp1.cab"));
}

// The descriptor's status is never written in place: a complete, flushed file
// is renamed onto its name, so a crash leaves the old or the new descriptor.
TEST_F(PlatformContract, ProfileWritesReplaceTheFileWhole) {
    const std::string descriptor = Path("SKUpdate.ini");
    Write("SKUpdate.ini", "[Build]\r\nversion=689\r\n");
    uint64_t before = machine.FileNumber("SKUpdate.ini");
    ASSERT_NE(before, 0u);
    ASSERT_TRUE(OsProfileWriteString("Status", "CurStat", "3", descriptor.c_str()));
    EXPECT_EQ(Read("SKUpdate.ini"), "[Build]\r\nversion=689\r\n[Status]\r\nCurStat=3\r\n");
    EXPECT_NE(machine.FileNumber("SKUpdate.ini"), before) << "the file was rewritten in place";
    EXPECT_FALSE(Exists("SKUpdate.iniTemp"));

    // Two writes in a row: the second sees the first (no stale parsed copy).
    ASSERT_TRUE(OsProfileWriteString("Status", "CurStat", "4", descriptor.c_str()));
    ASSERT_TRUE(OsProfileWriteString("Status", "ErrorCode", "2", descriptor.c_str()));
    EXPECT_EQ(OsProfileInt("Status", "CurStat", -1, descriptor.c_str()), 4);
    EXPECT_EQ(OsProfileInt("Status", "ErrorCode", -1, descriptor.c_str()), 2);
    EXPECT_EQ(OsProfileInt("Build", "version", -1, descriptor.c_str()), 689);

    // A read-only descriptor is refused and kept.
    ASSERT_TRUE(OsSetReadOnly(descriptor.c_str()));
    EXPECT_FALSE(OsProfileWriteString("Status", "CurStat", "5", descriptor.c_str()));
    EXPECT_EQ(OsLastError(), kOsErrorAccessDenied);
    EXPECT_EQ(OsProfileInt("Status", "CurStat", -1, descriptor.c_str()), 4);
    EXPECT_FALSE(Exists("SKUpdate.iniTemp"));

    // A missing file is made; a missing folder fails and leaves nothing.
    EXPECT_TRUE(OsProfileWriteString("S", "K", "1", Path("new.ini").c_str()));
    EXPECT_EQ(Read("new.ini"), "[S]\r\nK=1\r\n");
    EXPECT_FALSE(OsProfileWriteString("S", "K", "1", Path("Missing\\new.ini").c_str()));
}

// A folder the process really may not write: the host's denied.txt
// (host_elevation_test.cpp), and on Windows the Wine case of
// scripts/test-windows, run as a user without rights to it.
TEST_F(PlatformContract, TheWriteProbeLeavesNothingAndTellsAMissingFolderFromADeniedOne) {
    const std::string& folder = machine.Folder();
    EXPECT_TRUE(OsCanWriteFolder(folder.c_str()));
    EXPECT_TRUE(OsCanWriteFolder(folder.substr(0, folder.size() - 1).c_str()));
    EXPECT_EQ(NamesIn(Path("*.*")), (std::set<std::string>{".", ".."}));
    EXPECT_FALSE(OsCanWriteFolder(Path("Missing").c_str()));
    EXPECT_NE(OsLastError(), kOsErrorAccessDenied);
    // A probe that a kill or a power loss left behind is removed by the next one.
    Write(kWriteProbeName, "left");
    EXPECT_TRUE(OsCanWriteFolder(folder.c_str()));
    EXPECT_FALSE(Exists(kWriteProbeName));
}

TEST(PlatformContractTemp, TheTempPathEndsWithABackslashAndGivesTheSizeNeeded) {
    ContractMachine machine;
    char temp[2000];
    uint32_t length = OsTempPath(temp, sizeof temp);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, strlen(temp));
    EXPECT_EQ(temp[length - 1], '\\');
    char tiny[2];
    EXPECT_EQ(OsTempPath(tiny, sizeof tiny), length + 1); // with the terminator
}

namespace {

std::atomic<bool> otherAcquired{false};
std::atomic<bool> otherRefused{false};
std::atomic<bool> otherDone{false};
std::string mutexName;

uint32_t TakeFromAnotherThread(void*) {
    OsMutex same = OsMutexCreate(mutexName.c_str());
    otherRefused = !OsMutexRelease(same); // not the owner
    OsMutexWait(same);
    otherAcquired = true;
    OsMutexRelease(same);
    OsMutexClose(same);
    otherDone = true;
    return 0;
}

} // namespace

TEST_F(PlatformContract, MutexOwnershipIsCountedPerThread) {
    mutexName = machine.UniqueName("SkupdateContract");
    otherAcquired = otherRefused = otherDone = false;
    OsMutex mutex = OsMutexCreate(mutexName.c_str());
    ASSERT_NE(mutex, kOsNoMutex);
    ASSERT_EQ(OsMutexWait(mutex), kOsWaitAcquired);
    ASSERT_EQ(OsMutexWait(mutex), kOsWaitAcquired); // the owner acquires again at once
    ASSERT_TRUE(OsMutexRelease(mutex));             // gives back only the second acquisition

    ASSERT_TRUE(OsStartThread(TakeFromAnotherThread, nullptr));
    OsSleep(200);
    EXPECT_FALSE(otherAcquired);
    EXPECT_TRUE(otherRefused);
    ASSERT_TRUE(OsMutexRelease(mutex));
    // The thread is done with the mutex before the machine goes.
    for (int i = 0; i < 200 && !otherDone; ++i) {
        OsSleep(10);
    }
    EXPECT_TRUE(otherAcquired);
    OsMutexClose(mutex);
}

namespace {

std::atomic<uint32_t> otherTry{0};

uint32_t TryFromAnotherThread(void*) {
    OsMutex mutex = OsMutexCreate(mutexName.c_str());
    otherTry = OsMutexTryWait(mutex);
    if (otherTry == kOsWaitAcquired) {
        OsMutexRelease(mutex);
    }
    otherDone = true;
    return 0;
}

uint32_t TryInThread(OsMutex) {
    otherDone = false;
    otherTry = 0xFFFF;
    if (!OsStartThread(TryFromAnotherThread, nullptr)) {
        return 0xFFFF;
    }
    for (int i = 0; i < 500 && !otherDone; ++i) {
        OsSleep(10);
    }
    return otherTry;
}

} // namespace

// An unattended run does not wait for the application: the try takes a free
// mutex, counts the owner's second take, and gives up at once on one another
// thread holds (a waiting call would not return: the test would time out).
TEST_F(PlatformContract, TheTryWaitTakesAFreeMutexAndNeverWaitsForAHeldOne) {
    mutexName = machine.UniqueName("SkupdateTry");
    OsMutex mutex = OsMutexCreate(mutexName.c_str());
    ASSERT_NE(mutex, kOsNoMutex);
    ASSERT_EQ(OsMutexTryWait(mutex), kOsWaitAcquired);
    ASSERT_EQ(OsMutexTryWait(mutex), kOsWaitAcquired); // the owner's, counted
    EXPECT_EQ(TryInThread(mutex), kOsWaitTimeout);
    ASSERT_TRUE(OsMutexRelease(mutex));
    EXPECT_EQ(TryInThread(mutex), kOsWaitTimeout); // still held once
    ASSERT_TRUE(OsMutexRelease(mutex));
    EXPECT_EQ(TryInThread(mutex), kOsWaitAcquired);
    OsMutexClose(mutex);
}

// The run's log: appended line by line, and moved aside once past its limit
// (replacing an older predecessor), so the two stay bounded.
TEST_F(PlatformContract, ALogIsAppendedAndMovedAsidePastItsLimit) {
    std::string log = Path("run.log");
    Write("run.log.1", "an older log");
    ASSERT_TRUE(OsLogAppend(log.c_str(), "one\r\n"));
    ASSERT_TRUE(OsLogAppend(log.c_str(), "two\r\n"));
    EXPECT_EQ(Read("run.log"), "one\r\ntwo\r\n");
    OsLogRotate(log.c_str(), 10); // 10 bytes: it stays
    EXPECT_EQ(Read("run.log"), "one\r\ntwo\r\n");
    OsLogRotate(log.c_str(), 9);
    EXPECT_FALSE(Exists("run.log"));
    EXPECT_EQ(Read("run.log.1"), "one\r\ntwo\r\n");
    ASSERT_TRUE(OsLogAppend(log.c_str(), "three\r\n"));
    EXPECT_EQ(Read("run.log"), "three\r\n");
    OsLogRotate(Path("none.log").c_str(), 0); // no log: nothing to move
    EXPECT_FALSE(Exists("none.log.1"));
}

namespace {

// Writes text once through a handle open opened at path.
bool WriteThroughHandle(OsFile (*open)(const char*), const char* path, const char* text) {
    OsFile file = open(path);
    if (file == kOsNoFile) {
        return false;
    }
    uint32_t written = 0;
    bool ok = OsFileWrite(file, text, static_cast<uint32_t>(strlen(text)), &written);
    OsFileClose(file);
    return ok && written == strlen(text);
}

// The two appends: the run's log's, and an open file's (the backup log, the
// journal), written once through the handle.
bool AppendThroughHandle(const char* path, const char* text) {
    return WriteThroughHandle(OsFileOpenAppend, path, text);
}

// A create writes its text as the file's whole: what a name held is gone.
bool CreateThroughHandle(const char* path, const char* text) {
    return WriteThroughHandle(OsFileCreate, path, text);
}

struct Append {
    const char* what;
    bool (*append)(const char* path, const char* text);
    bool keepsBytes; // an append; a create starts the file anew
};
const Append kAppends[] = {{"OsLogAppend", OsLogAppend, true},
                           {"OsFileOpenAppend", AppendThroughHandle, true},
                           {"OsFileCreate", CreateThroughHandle, false}};

} // namespace

// An append or a create never writes through a second name another user may
// have made: a log (or a "<name>Temp" in a folder others may write) named by a
// hard link to someone else's file gets a file of its own (what the name held
// is not copied: those are the other file's bytes), and the other file keeps
// its bytes. A file with one name is written in place.
TEST_F(PlatformContract, AWriteNeverGoesThroughASecondName) {
    for (const Append& append : kAppends) {
        SCOPED_TRACE(append.what);
        Write("victim.txt", "the victim's own");
        ASSERT_TRUE(OsLinkFile(Path("victim.txt").c_str(), Path("planted.log").c_str()));
        ASSERT_EQ(machine.FileNumber("planted.log"), machine.FileNumber("victim.txt"));
        ASSERT_TRUE(append.append(Path("planted.log").c_str(), "line\r\n"));
        EXPECT_EQ(Read("victim.txt"), "the victim's own");
        EXPECT_EQ(Read("planted.log"), "line\r\n");
        EXPECT_NE(machine.FileNumber("planted.log"), machine.FileNumber("victim.txt"));
        EXPECT_EQ(
            NamesIn(Path("*.*")),
            (std::set<std::string>{".", "..", "planted.log", "victim.txt"})); // no replacement left

        Write("own.log", "earlier\r\n");
        uint64_t own = machine.FileNumber("own.log");
        ASSERT_TRUE(append.append(Path("own.log").c_str(), "later\r\n"));
        EXPECT_EQ(Read("own.log"), append.keepsBytes ? "earlier\r\nlater\r\n" : "later\r\n");
        EXPECT_EQ(machine.FileNumber("own.log"), own);
        ASSERT_TRUE(append.append(Path("new.log").c_str(), "first\r\n"));
        EXPECT_EQ(Read("new.log"), "first\r\n");
        for (const char* name : {"victim.txt", "planted.log", "own.log", "new.log"}) {
            ASSERT_TRUE(OsDeleteFile(Path(name).c_str())) << name;
        }
    }
}

// The reason of a failed entry in the log: the system's text, one line.
TEST(PlatformContractErrors, ErrorTextsAreOneLineForTheCodesTheUpdaterMeets) {
    for (uint32_t code : {kOsErrorFileNotFound, kOsErrorPathNotFound, kOsErrorAccessDenied,
                          kOsErrorSharingViolation, kOsErrorDiskFull, kOsErrorAlreadyExists}) {
        char text[512];
        OsErrorText(code, text, sizeof text);
        std::string line = text;
        EXPECT_FALSE(line.empty()) << code;
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << code << ": " << line;
    }
    char small[4] = "xyz";
    OsErrorText(kOsErrorAccessDenied, small, sizeof small); // too small: cut or empty
    EXPECT_LT(strlen(small), sizeof small);
}

namespace {

struct Shown {
    std::string caption, text;
    bool shown;
    int answer;
};
std::vector<Shown> reported;

void Report(const char* caption, const char* text, bool shown, int answer) {
    reported.push_back({caption, text, shown, answer});
}

} // namespace

// Quiet, nothing appears and nothing waits for a person (under Wine a box
// that appeared would wait until the test's time-out): each box gives its
// first button, the file-open dialog is cancelled, and each is reported.
TEST(PlatformContractUi, AQuietUserInterfaceShowsNothingAndReportsEverything) {
    reported.clear();
    OsSetUserInterface(true, Report);
    int ok = OsMessageBox("text one", "Caption", kOsBoxOk);
    int yes = OsMessageBox("text two", "Caption", kOsBoxYesNo);
    char path[260] = "";
    bool picked = OsOpenFileDialog(path, sizeof path, "Sketra9.exe");
    OsSetUserInterface(false, nullptr);
    EXPECT_EQ(ok, kOsAnswerOk);
    EXPECT_EQ(yes, kOsAnswerYes);
    EXPECT_FALSE(picked);
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[0].caption + ": " + reported[0].text, "Caption: text one");
    EXPECT_EQ(reported[1].answer, kOsAnswerYes);
    EXPECT_EQ(reported[2].caption + ": " + reported[2].text, "Open Sketra9.exe: cancelled");
    for (const Shown& shown : reported) {
        EXPECT_FALSE(shown.shown) << shown.text;
    }
}

// The read-only attribute is what an undo puts back and what a retry must not
// wait on: read, set and cleared the same way on both backends.
TEST_F(PlatformContract, TheReadOnlyAttributeIsReadAndSet) {
    Write("a.txt", "abc");
    const std::string path = Path("a.txt");
    EXPECT_EQ(OsGetAttributes(path.c_str()), 0u);
    ASSERT_TRUE(OsSetAttributes(path.c_str(), kOsAttributeReadOnly));
    EXPECT_EQ(OsGetAttributes(path.c_str()), kOsAttributeReadOnly);
    OsFile refused = OsFileOpenWrite(path.c_str());
    if (!ContractMachine::UnderWine()) { // Wine run as root opens it all the same
        EXPECT_EQ(refused, kOsNoFile);
    } else if (refused != kOsNoFile) {
        OsFileClose(refused);
    }
    ASSERT_TRUE(OsSetAttributes(path.c_str(), 0));
    EXPECT_EQ(OsGetAttributes(path.c_str()), 0u);
    EXPECT_EQ(OsGetAttributes(Path("missing.txt").c_str()), kOsNoAttributes);
    EXPECT_FALSE(OsSetAttributes(Path("missing.txt").c_str(), 0));
}

// The copy with administrator rights works in a folder made new for it: a name
// already taken, by anyone, is never used.
TEST_F(PlatformContract, APrivateFolderIsAlwaysANewOne) {
    const std::string fresh = Path("Private");
    ASSERT_TRUE(OsCreatePrivateFolder(fresh.c_str())) << OsLastError();
    EXPECT_FALSE(OsIsLink(fresh.c_str()));
    EXPECT_FALSE(OsCreatePrivateFolder(fresh.c_str()));
    EXPECT_EQ(OsLastError(), kOsErrorAlreadyExists);
    Write("Taken", "a file of that name");
    EXPECT_FALSE(OsCreatePrivateFolder(Path("Taken").c_str()));
    EXPECT_EQ(OsLastError(), kOsErrorAlreadyExists);
}

// The copy's private folder takes its name from the system's generator: each
// draw is new (32 bytes twice alike, or all zeros, would be no generator).
TEST_F(PlatformContract, TheRandomGeneratorGivesNewBytesEachDraw) {
    std::set<std::string> draws;
    const std::string zeros(32, '\0');
    for (int draw = 0; draw < 8; ++draw) {
        char bytes[32];
        memset(bytes, 0, sizeof bytes);
        ASSERT_TRUE(OsRandomBytes(bytes, sizeof bytes));
        std::string drawn(bytes, sizeof bytes);
        EXPECT_NE(drawn, zeros);
        draws.insert(drawn);
    }
    EXPECT_EQ(draws.size(), 8u);
}
