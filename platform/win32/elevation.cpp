// Rights: whether the install folder may be written, whether the token is
// elevated, and the "runas" start of a copy of this program.
#include <windows.h>

#include <shellapi.h>

#include "platform/platform.h"

bool OsCanWriteFolder(const char* folder) {
    // Creating a file is what the update needs and what the folder's access
    // list decides; the system picks a name no one uses.
    char name[MAX_PATH];
    if (GetTempFileNameA(folder, "sku", 0, name) == 0) {
        return false;
    }
    return DeleteFileA(name) != FALSE;
}

bool OsIsElevated() {
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    // Systems without elevation (before Vista) do not know this class: the
    // query fails there and the process counts as not elevated.
    TOKEN_ELEVATION elevation = {0};
    DWORD size = 0;
    BOOL known = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return known && elevation.TokenIsElevated != 0;
}

bool OsRunElevatedAndWait(const char* arguments) {
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, program, sizeof program);
    if (length == 0 || length >= sizeof program) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    SHELLEXECUTEINFOA execute;
    ZeroMemory(&execute, sizeof execute);
    execute.cbSize = sizeof execute;
    // The process handle, to wait on; and no return before the start is done.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    execute.lpVerb = "runas";
    execute.lpFile = program;
    execute.lpParameters = arguments;
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&execute)) {
        return false; // ERROR_CANCELLED when the user said no
    }
    if (execute.hProcess) {
        WaitForSingleObject(execute.hProcess, INFINITE);
        CloseHandle(execute.hProcess);
    }
    return true;
}
