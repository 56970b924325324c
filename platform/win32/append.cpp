#include "platform/win32/append.h"

#include <cstdio>

namespace {

// How many names beside the file are tried for its replacement: a name taken
// (by another run, or planted) is passed over, never opened.
const int kReplacementNameTries = 16;

// True when the handle's file has this name only and is no reparse point:
// nothing another user made leads a write through it elsewhere.
bool NamesOnlyItself(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileInformationByHandle(file, &information) && information.nNumberOfLinks == 1 &&
           !(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Makes a new file beside path and renames it over path, holding it open
// across the rename (hence delete sharing): the handle is of the file the
// process made, whatever the name leads to afterwards.
HANDLE ReplaceWithNewFile(const char* path, DWORD access, DWORD share) {
    for (int attempt = 0; attempt < kReplacementNameTries; ++attempt) {
        char fresh[MAX_PATH];
        int length = snprintf(fresh, sizeof fresh, "%s.%lu-%d.new", path,
                              static_cast<unsigned long>(GetCurrentProcessId()), attempt);
        if (length < 0 || length >= static_cast<int>(sizeof fresh)) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return INVALID_HANDLE_VALUE;
        }
        HANDLE file = CreateFileA(fresh, access, share | FILE_SHARE_DELETE, NULL, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return INVALID_HANDLE_VALUE;
        }
        if (MoveFileExA(fresh, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return file;
        }
        DWORD error = GetLastError();
        CloseHandle(file);
        DeleteFileA(fresh);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

} // namespace

HANDLE OpenOwnFile(const char* path, DWORD access, DWORD share) {
    // The reparse point itself is opened, not what it leads to: its attribute
    // then shows on the handle.
    HANDLE file = CreateFileA(path, access, share, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (file == INVALID_HANDLE_VALUE || NamesOnlyItself(file)) {
        return file;
    }
    CloseHandle(file);
    return ReplaceWithNewFile(path, access, share);
}
