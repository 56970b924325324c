// Files and folders: the ANSI Win32 calls, exclusive opens throughout; a
// listing and the temporary folders use the wide calls, to see each name
// before the code page changes it (platform.h, ansi_path.h).
#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "format/path_name.h"
#include "platform/platform.h"
#include "platform/win32/ansi_path.h"
#include "platform/win32/append.h"
#include "platform/win32/folder_rights.h"

namespace {

OsFile FromHandle(HANDLE handle) {
    return reinterpret_cast<OsFile>(handle);
}

HANDLE ToHandle(OsFile file) {
    return reinterpret_cast<HANDLE>(file);
}

// Fills found from a listed entry; false for a name that is not handed out
// (platform.h).
bool FillFound(const WIN32_FIND_DATAW& data, OsFindData* found) {
    if (!ExactAnsiName(data.cFileName, found->name, sizeof found->name) ||
        !IsExactPathName(found->name)) {
        return false;
    }
    found->isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    found->isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return true;
}

// The next entry of find that is handed out, into found.
bool NextListed(HANDLE find, OsFindData* found) {
    WIN32_FIND_DATAW data;
    while (FindNextFileW(find, &data)) {
        if (FillFound(data, found)) {
            return true;
        }
    }
    return false;
}

} // namespace

void OsSetLastError(uint32_t code) {
    SetLastError(code);
}

uint32_t OsLastError() {
    return GetLastError();
}

OsFile OsFileOpenRead(const char* path) {
    return FromHandle(
        CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
}

bool OsFileIsHeld(const char* path) {
    DWORD error = GetLastError();
    HANDLE file =
        CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    bool held = file == INVALID_HANDLE_VALUE && (GetLastError() == ERROR_SHARING_VIOLATION ||
                                                 GetLastError() == ERROR_LOCK_VIOLATION);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    SetLastError(error);
    return held;
}

OsFile OsFileCreate(const char* path) {
    // Not CREATE_ALWAYS: Windows refuses it (access denied) on an existing hidden
    // or system file unless the same attributes are asked for, and a leftover
    // "SKUpdate.ini" or "temp1.cab" may be one. Opening the file and cutting it
    // to nothing leaves exactly the bytes written next; a read-only file is
    // still refused by the write access.
    // A name with a second name or a reparse point gives way to a new file.
    HANDLE file = OpenOwnFile(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0);
    if (file != INVALID_HANDLE_VALUE && !SetEndOfFile(file)) {
        DWORD error = GetLastError();
        CloseHandle(file);
        SetLastError(error);
        return kOsNoFile;
    }
    return FromHandle(file);
}

OsFile OsFileOpenWrite(const char* path) {
    return FromHandle(
        CreateFileA(path, GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
}

OsFile OsFileOpenAppend(const char* path) {
    HANDLE file = OpenOwnFile(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0);
    if (file != INVALID_HANDLE_VALUE && !OsFileSeekEnd(FromHandle(file))) {
        DWORD error = GetLastError();
        CloseHandle(file);
        SetLastError(error);
        return kOsNoFile;
    }
    return FromHandle(file);
}

OsFile OsFileOpenWriteExisting(const char* path) {
    return FromHandle(
        CreateFileA(path, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
}

bool OsFileRead(OsFile file, void* buffer, uint32_t n, uint32_t* got) {
    DWORD done = 0;
    BOOL ok = ReadFile(ToHandle(file), buffer, n, &done, NULL);
    *got = done;
    return ok != FALSE;
}

bool OsFileWrite(OsFile file, const void* data, uint32_t n, uint32_t* written) {
    // A write that fills the disk may take part of the bytes and succeed
    // (Wine on a full Linux volume does): the rest is written again, so that
    // the call either writes everything or fails with the system's reason.
    const char* bytes = static_cast<const char*>(data);
    *written = 0;
    while (*written < n) {
        DWORD done = 0;
        if (!WriteFile(ToHandle(file), bytes + *written, n - *written, &done, NULL)) {
            return false;
        }
        if (done == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        *written += done;
    }
    return true;
}

bool OsFileSeekEnd(OsFile file) {
    return SetFilePointer(ToHandle(file), 0, NULL, FILE_END) != INVALID_SET_FILE_POINTER;
}

uint32_t OsFileSize(OsFile file) {
    return GetFileSize(ToHandle(file), NULL);
}

bool OsFileFlush(OsFile file) {
    return FlushFileBuffers(ToHandle(file)) != FALSE;
}

void OsFileClose(OsFile file) {
    if (file != kOsNoFile) {
        CloseHandle(ToHandle(file));
    }
}

bool OsDeleteFile(const char* path) {
    return DeleteFileA(path) != FALSE;
}

bool OsMoveFile(const char* from, const char* to) {
    // Written through: the new name is on the disk when the call returns, so a
    // record of the move made after it never outlives the move itself.
    return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool OsReplaceFile(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool OsReplaceFileInOrder(const char* from, const char* to) {
    // NTFS logs the rename; the log is written in order, so the flush of any
    // later change on the volume takes the rename to the disk with it.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool OsCopyFile(const char* from, const char* to) {
    if (!CopyFileA(from, to, FALSE)) {
        return false;
    }
    // CopyFile leaves the copy's data in the cache: a power loss after the
    // caller went on (a backup's copy, then the original replaced) could keep
    // an empty or cut copy. Flushing needs write access, which a read-only copy
    // (the source's attributes) refuses for a moment.
    DWORD attributes = GetFileAttributesA(to);
    bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly && !SetFileAttributesA(to, attributes & ~FILE_ATTRIBUTE_READONLY)) {
        return false;
    }
    HANDLE copy =
        CreateFileA(to, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    bool flushed = copy != INVALID_HANDLE_VALUE && FlushFileBuffers(copy);
    DWORD error = GetLastError();
    if (copy != INVALID_HANDLE_VALUE) {
        CloseHandle(copy);
    }
    if (readOnly) {
        SetFileAttributesA(to, attributes);
    }
    SetLastError(error);
    return flushed;
}

bool OsLinkFile(const char* from, const char* to) {
    return CreateHardLinkA(to, from, nullptr) != FALSE;
}

bool OsSetNormalAttributes(const char* path) {
    return SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) != FALSE;
}

bool OsSetReadOnly(const char* path) {
    return SetFileAttributesA(path, FILE_ATTRIBUTE_READONLY) != FALSE;
}

uint32_t OsGetAttributes(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes == INVALID_FILE_ATTRIBUTES ? kOsNoAttributes : attributes & kOsKeptAttributes;
}

bool OsSetAttributes(const char* path, uint32_t attributes) {
    attributes &= kOsKeptAttributes;
    return SetFileAttributesA(path, attributes ? attributes : FILE_ATTRIBUTE_NORMAL) != FALSE;
}

bool OsCreateFolder(const char* path) {
    return CreateDirectoryA(path, NULL) != FALSE;
}

OsFind OsFindFirst(const char* pattern, OsFindData* found) {
    WCHAR widePattern[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, pattern, -1, widePattern, MAX_PATH) == 0) {
        return kOsNoFind;
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(widePattern, &data);
    if (find == INVALID_HANDLE_VALUE) {
        return kOsNoFind;
    }
    if (!FillFound(data, found) && !NextListed(find, found)) {
        FindClose(find);
        SetLastError(ERROR_FILE_NOT_FOUND); // as when nothing matches
        return kOsNoFind;
    }
    return reinterpret_cast<OsFind>(find);
}

bool OsFindNext(OsFind find, OsFindData* found) {
    return NextListed(reinterpret_cast<HANDLE>(find), found);
}

void OsFindClose(OsFind find) {
    FindClose(reinterpret_cast<HANDLE>(find));
}

bool OsIsLink(const char* path) {
    // With a trailing backslash Windows (and Wine) report what the link leads to.
    char trimmed[MAX_PATH];
    int length = snprintf(trimmed, sizeof trimmed, "%s", path);
    if (length < 0 || length >= static_cast<int>(sizeof trimmed)) {
        return false;
    }
    while (length > 1 && trimmed[length - 1] == '\\' && !(length == 3 && trimmed[1] == ':')) {
        trimmed[--length] = 0;
    }
    DWORD attributes = GetFileAttributesA(trimmed);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

namespace {

// A folder the system names, as OsTempPath returns it: through its short form
// where its ANSI form would lose a character (ansi_path.h).
uint32_t AnsiFolder(const WCHAR* folder, char* buffer, uint32_t size) {
    uint32_t needed = 0;
    if (AnsiPath(folder, buffer, size, &needed)) {
        return needed - 1;
    }
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? needed : 0;
}

} // namespace

uint32_t OsTempPath(char* buffer, uint32_t size) {
    WCHAR temp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) {
        return 0;
    }
    return AnsiFolder(temp, buffer, size);
}

bool OsFileSeek(OsFile file, uint32_t offset) {
    // The high word, given, makes the low one unsigned: offsets from 2 GB on
    // are not taken as negative. A low word of INVALID_SET_FILE_POINTER is also
    // a valid position, told from a failure by the error, cleared first so
    // that an earlier one is not read as this call's.
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD result = SetFilePointer(ToHandle(file), static_cast<LONG>(offset), &high, FILE_BEGIN);
    return result != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
}

uint32_t OsSystemTempPath(char* buffer, uint32_t size) {
    WCHAR temp[MAX_PATH + 8];
    UINT length = GetSystemWindowsDirectoryW(temp, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return 0;
    }
    wcscpy(temp + length, temp[length - 1] == L'\\' ? L"Temp\\" : L"\\Temp\\");
    return AnsiFolder(temp, buffer, size);
}

namespace {

// Makes a folder with the access list sddl, nothing inherited from the
// parent, and checks that what stands at path afterwards is that folder and
// no link (no process could race one into its place: the name's folder is
// one only administrators may write, but the check costs nothing).
bool CreateFolderWithList(const char* path, const char* sddl) {
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor,
                                                              NULL)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    BOOL created = CreateDirectoryA(path, &attributes);
    DWORD error = GetLastError();
    LocalFree(descriptor);
    if (!created) {
        SetLastError(error);
        return false;
    }
    DWORD kind = GetFileAttributesA(path);
    if (kind == INVALID_FILE_ATTRIBUTES || !(kind & FILE_ATTRIBUTE_DIRECTORY) ||
        (kind & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

} // namespace

bool OsCreatePrivateFolder(const char* path) {
    // A standard user can neither write nor list it.
    return CreateFolderWithList(path, "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
}

bool OsCreateProtectedFolder(const char* path) {
    return CreateFolderWithList(path, kProtectedSddl);
}

HANDLE CreateProtectedFile(const char* path, DWORD access, DWORD share) {
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kProtectedSddl, SDDL_REVISION_1,
                                                              &descriptor, NULL)) {
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    // CREATE_NEW: the list is given only to a file this call makes.
    HANDLE file =
        CreateFileA(path, access, share, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return file;
}

OsFile OsFileCreateProtected(const char* path) {
    return FromHandle(CreateProtectedFile(path, GENERIC_WRITE, 0));
}

bool OsRemoveFolder(const char* path) {
    return RemoveDirectoryA(path) != FALSE;
}
