// Opening a file to write through a name that another user may have made lead
// to a file of someone else's (platform.h: OsFileOpenAppend, OsFileCreate).
#pragma once

#include <windows.h>

// Opens path with access (which must hold FILE_READ_ATTRIBUTES) and sharing
// share, created when absent. An existing file with another name or a reparse
// point is not opened for writing: a new file takes its name and its handle is
// returned. INVALID_HANDLE_VALUE on failure, with the reason in GetLastError().
HANDLE OpenOwnFile(const char* path, DWORD access, DWORD share);
