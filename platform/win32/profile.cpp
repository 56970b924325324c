// Profile (INI) files: the system's own GetPrivateProfile* and
// WritePrivateProfileStringA. The host backend's format/profile_text.cpp
// follows their behaviour; tests/wine/profile_diff.sh compares the two.
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace {

// The copy a write edits, beside the file.
const char kCopySuffix[] = "Temp";

bool FlushFile(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BOOL flushed = FlushFileBuffers(file);
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return flushed != FALSE;
}

} // namespace

int OsProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    // The system returns a UINT; a negative value comes back as its two's
    // complement, so the cast gives the signed number back.
    return static_cast<int>(
        GetPrivateProfileIntA(section, key, static_cast<INT>(defaultValue), path));
}

uint32_t OsProfileString(const char* section, const char* key, const char* defaultValue,
                         char* buffer, uint32_t size, const char* path) {
    return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, path);
}

// The system's write truncates the file and writes it again in place, so a
// crash in between would leave the descriptor empty. It edits a copy instead;
// the copy is flushed and renamed over the file in one write-through step, so
// the file is always its old or its new version.
bool OsProfileWriteString(const char* section, const char* key, const char* value,
                          const char* path) {
    char copy[2048 + sizeof kCopySuffix];
    int length = snprintf(copy, sizeof copy, "%s%s", path, kCopySuffix);
    if (length < 0 || static_cast<size_t>(length) >= sizeof copy) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    DWORD attributes = GetFileAttributesA(path);
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // A copy left by a write that was cut short goes first.
    SetFileAttributesA(copy, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(copy);
    // The copy takes the file's attributes; a hidden or system copy would refuse
    // the system's rewrite, so it is made normal.
    if (exists &&
        (!CopyFileA(path, copy, TRUE) || !SetFileAttributesA(copy, FILE_ATTRIBUTE_NORMAL))) {
        return false;
    }
    bool ok = WritePrivateProfileStringA(section, key, value, copy) != FALSE;
    DWORD error = GetLastError();
    // The system keeps the file it last wrote parsed; three nulls make it let go,
    // so the next write of a copy of this name reads the copy afresh.
    WritePrivateProfileStringA(NULL, NULL, NULL, copy);
    if (ok) {
        ok = FlushFile(copy) &&
             MoveFileExA(copy, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        error = GetLastError();
    }
    if (!ok) {
        DeleteFileA(copy);
    }
    SetLastError(ok ? ERROR_SUCCESS : error);
    return ok;
}
