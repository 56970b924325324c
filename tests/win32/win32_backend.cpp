// The win32 backend against the rules of platform/platform.h that the host
// emulation also keeps (tests/platform/host_files_test.cpp,
// host_mutex_test.cpp): the same cases, on the system's own calls, so that a
// rule the emulation gets wrong shows up as a difference between the two.
// Where Wine itself differs from Windows, the case says so and why.
// Windows only: each test works in a new folder inside the temporary folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>

#include "platform/platform.h"

namespace {

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

class Win32Files : public ::testing::Test {
  protected:
    std::string folder; // with its trailing backslash

    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_GT(OsTempPath(temp, sizeof temp), 0u);
        char name[MAX_PATH];
        ASSERT_NE(GetTempFileNameA(temp, "skc", 0, name), 0u);
        DeleteFileA(name);
        folder = std::string(name) + "\\";
        ASSERT_TRUE(OsCreateFolder(name));
    }

    void TearDown() override {
        RemoveTree(folder.substr(0, folder.size() - 1));
    }

    static void RemoveTree(const std::string& path) {
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((path + "\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::string name = found.cFileName;
                if (name == "." || name == "..") {
                    continue;
                }
                std::string child = path + "\\" + name;
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveTree(child);
                } else {
                    DeleteFileA(child.c_str());
                }
            } while (FindNextFileA(find, &found));
            FindClose(find);
        }
        RemoveDirectoryA(path.c_str());
    }

    std::string Path(const std::string& name) const {
        return folder + name;
    }

    void Write(const std::string& name, const std::string& bytes) {
        OsFile file = OsFileCreate(Path(name).c_str());
        ASSERT_NE(file, kOsNoFile) << name;
        uint32_t written = 0;
        EXPECT_TRUE(OsFileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
        OsFileClose(file);
    }

    std::string Read(const std::string& name) {
        OsFile file = OsFileOpenRead(Path(name).c_str());
        if (file == kOsNoFile) {
            return "(cannot open)";
        }
        std::string bytes(OsFileSize(file), '\0');
        uint32_t got = 0;
        OsFileRead(file, &bytes[0], static_cast<uint32_t>(bytes.size()), &got);
        OsFileClose(file);
        return bytes.substr(0, got);
    }

    bool Exists(const std::string& name) {
        return GetFileAttributesA(Path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
};

} // namespace

TEST_F(Win32Files, OpensAreExclusiveAndNamesFoldCase) {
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

TEST_F(Win32Files, ReadOnlyFilesRefuseDeleteAndOverwriteUntilMadeNormal) {
    Write("ro.dll", "old");
    Write("new.dll", "new");
    ASSERT_TRUE(OsSetReadOnly(Path("ro.dll").c_str()));
    EXPECT_FALSE(OsDeleteFile(Path("ro.dll").c_str()));
    EXPECT_EQ(OsLastError(), kOsErrorAccessDenied);

    // Renaming over a read-only file: Windows refuses (access denied). Wine
    // renames, as a Unix rename needs no write permission on the file it
    // replaces. (The updater makes a target normal before it replaces it.)
    bool replaced = OsReplaceFile(Path("new.dll").c_str(), Path("ro.dll").c_str());
    EXPECT_EQ(replaced, UnderWine());
    EXPECT_EQ(Read("ro.dll"), UnderWine() ? "new" : "old");

    ASSERT_TRUE(OsSetNormalAttributes(Path("ro.dll").c_str()));
    Write("new.dll", "newer");
    EXPECT_TRUE(OsReplaceFile(Path("new.dll").c_str(), Path("ro.dll").c_str()));
    EXPECT_EQ(Read("ro.dll"), "newer");
    EXPECT_FALSE(Exists("new.dll"));
}

TEST_F(Win32Files, ReadOnlyFilesRefuseToBeCreatedAgain) {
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
        EXPECT_TRUE(UnderWine()) << "a read-only file was opened for writing";
    }
}

TEST_F(Win32Files, MoveNeverReplacesButCopyDoesAndKeepsReadOnly) {
    Write("a", "a");
    Write("b", "b");
    EXPECT_FALSE(OsMoveFile(Path("a").c_str(), Path("b").c_str()));
    EXPECT_EQ(OsLastError(), kOsErrorAlreadyExists);
    EXPECT_TRUE(OsCopyFile(Path("a").c_str(), Path("b").c_str()));
    EXPECT_EQ(Read("b"), "a");
    ASSERT_TRUE(OsSetReadOnly(Path("a").c_str()));
    EXPECT_TRUE(OsCopyFile(Path("a").c_str(), Path("c").c_str()));
    EXPECT_FALSE(OsDeleteFile(Path("c").c_str())); // the copy took the read-only attribute
    EXPECT_FALSE(OsCopyFile(Path("missing").c_str(), Path("d").c_str()));
    EXPECT_TRUE(OsMoveFile(Path("b").c_str(), Path("e").c_str()));
}

TEST_F(Win32Files, CreateWriteAppendAndSize) {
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

TEST_F(Win32Files, FoldersAndListing) {
    EXPECT_TRUE(OsCreateFolder(Path("Work").c_str()));
    EXPECT_FALSE(OsCreateFolder(Path("work").c_str()));
    EXPECT_EQ(OsLastError(), kOsErrorAlreadyExists);
    EXPECT_FALSE(OsCreateFolder(Path("Missing\\Child").c_str()));
    EXPECT_NE(OsLastError(), kOsErrorAlreadyExists);
    Write("Work\\SKUpdate.ini", "");
    Write("Work\\temp2.cab", "");
    Write("Work\\noext", "");
    ASSERT_TRUE(OsCreateFolder(Path("Work\\Sub").c_str()));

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

// A leftover "SKUpdate.ini" or "temp1.cab" may be hidden or a system file.
// Windows refuses CREATE_ALWAYS on such a file unless asked for the same
// attributes (Wine 8 does not refuse it: there only the result shows).
TEST_F(Win32Files, CreateCutsAnExistingHiddenOrSystemFileToTheNewBytes) {
    const DWORD kinds[] = {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
    for (DWORD kind : kinds) {
        Write("SKUpdate.ini", "a longer text left by an earlier run");
        ASSERT_TRUE(SetFileAttributesA(Path("SKUpdate.ini").c_str(), kind));
        OsFile file = OsFileCreate(Path("SKUpdate.ini").c_str());
        ASSERT_NE(file, kOsNoFile) << "attributes " << kind << ", error " << OsLastError();
        uint32_t written = 0;
        EXPECT_TRUE(OsFileWrite(file, "new", 3, &written));
        OsFileClose(file);
        EXPECT_EQ(Read("SKUpdate.ini"), "new") << "attributes " << kind;
        SetFileAttributesA(Path("SKUpdate.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

namespace {

// The file system's number of the file a name stands for (a new file behind
// the same name has another).
uint64_t FileNumber(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, 0, NULL);
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    return ok ? (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

} // namespace

// The descriptor's status is never written in place: a complete, flushed file
// is renamed onto its name, so a crash leaves the old or the new descriptor.
TEST_F(Win32Files, ProfileWritesReplaceTheFileWhole) {
    const std::string descriptor = Path("SKUpdate.ini");
    Write("SKUpdate.ini", "[Build]\r\nversion=689\r\n");
    uint64_t before = FileNumber(descriptor);
    ASSERT_NE(before, 0u);
    ASSERT_TRUE(OsProfileWriteString("Status", "CurStat", "3", descriptor.c_str()));
    EXPECT_EQ(Read("SKUpdate.ini"), "[Build]\r\nversion=689\r\n[Status]\r\nCurStat=3\r\n");
    EXPECT_NE(FileNumber(descriptor), before) << "the file was rewritten in place";
    EXPECT_FALSE(Exists("SKUpdate.iniTemp"));

    // Two writes in a row: the second sees the first (no stale parsed copy).
    ASSERT_TRUE(OsProfileWriteString("Status", "CurStat", "4", descriptor.c_str()));
    ASSERT_TRUE(OsProfileWriteString("Status", "ErrorCode", "2", descriptor.c_str()));
    EXPECT_EQ(OsProfileInt("Status", "CurStat", -1, descriptor.c_str()), 4);
    EXPECT_EQ(OsProfileInt("Status", "ErrorCode", -1, descriptor.c_str()), 2);
    EXPECT_EQ(OsProfileInt("Build", "version", -1, descriptor.c_str()), 689);

    // A hidden descriptor is written; a read-only one is refused and kept.
    ASSERT_TRUE(SetFileAttributesA(descriptor.c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(OsProfileWriteString("Status", "CurStat", "3", descriptor.c_str()));
    EXPECT_EQ(OsProfileInt("Status", "CurStat", -1, descriptor.c_str()), 3);
    ASSERT_TRUE(SetFileAttributesA(descriptor.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(OsProfileWriteString("Status", "CurStat", "4", descriptor.c_str()));
    EXPECT_EQ(OsLastError(), kOsErrorAccessDenied);
    EXPECT_EQ(OsProfileInt("Status", "CurStat", -1, descriptor.c_str()), 3);
    EXPECT_FALSE(Exists("SKUpdate.iniTemp"));

    // A missing file is made; a missing folder fails and leaves nothing.
    EXPECT_TRUE(OsProfileWriteString("S", "K", "1", Path("new.ini").c_str()));
    EXPECT_EQ(Read("new.ini"), "[S]\r\nK=1\r\n");
    EXPECT_FALSE(OsProfileWriteString("S", "K", "1", Path("Missing\\new.ini").c_str()));
}

// Trailing dots (and, on the last name, blanks) fall away, so "SKUpdate.ini."
// is the descriptor; the host emulation does the same
// (tests/platform/host_files_test.cpp). Windows also has 8.3 short names such
// as "SKUPDA~1.INI"; Wine makes other short names, so that case is not held.
TEST_F(Win32Files, TrailingDotsAndBlanksNameTheSameFile) {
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
    EXPECT_EQ(OsFileOpenRead(Path("Work \\SKUpdate.ini").c_str()), kOsNoFile);
    EXPECT_EQ(OsFileOpenRead(Path("Work\\ SKUpdate.ini").c_str()), kOsNoFile);
    EXPECT_TRUE(OsDeleteFile(Path("Work\\Sub\\temp1.cab.").c_str()));
    EXPECT_FALSE(Exists("Work\\Sub\\temp1.cab"));
}

// The write probe of the install folder (host: host_elevation_test.cpp). A
// folder the process really may not write is the Wine case of
// scripts/test-windows, run as a user without rights to it.
TEST_F(Win32Files, TheWriteProbeLeavesNothingAndTellsAMissingFolderFromADeniedOne) {
    EXPECT_TRUE(OsCanWriteFolder(folder.c_str()));
    EXPECT_TRUE(OsCanWriteFolder(folder.substr(0, folder.size() - 1).c_str()));
    OsFindData found;
    OsFind find = OsFindFirst(Path("*.*").c_str(), &found);
    std::set<std::string> names;
    if (find != kOsNoFind) {
        do {
            names.insert(found.name);
        } while (OsFindNext(find, &found));
        OsFindClose(find);
    }
    EXPECT_EQ(names, (std::set<std::string>{".", ".."}));
    EXPECT_FALSE(OsCanWriteFolder(Path("Missing").c_str()));
    EXPECT_NE(OsLastError(), kOsErrorAccessDenied);
    // A probe that a power loss left behind is removed by the next one.
    Write(kWriteProbeName, "left");
    EXPECT_TRUE(OsCanWriteFolder(folder.c_str()));
    EXPECT_FALSE(Exists(kWriteProbeName));
}

TEST(Win32TempPath, EndsWithABackslashAndGivesTheSizeNeeded) {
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
std::string mutexName;

uint32_t TakeFromAnotherThread(void*) {
    OsMutex same = OsMutexCreate(mutexName.c_str());
    otherRefused = !OsMutexRelease(same); // not the owner
    OsMutexWait(same);
    otherAcquired = true;
    OsMutexRelease(same);
    OsMutexClose(same);
    return 0;
}

} // namespace

TEST(Win32Mutex, OwnershipIsCountedPerThread) {
    mutexName = "SkupdateContract" + std::to_string(GetCurrentProcessId());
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
    for (int i = 0; i < 200 && !otherAcquired; ++i) {
        OsSleep(10);
    }
    EXPECT_TRUE(otherAcquired);
    OsMutexClose(mutex);
}
