// Rights: whether the install folder may be written, whether the token is
// elevated, and the "runas" start of a copy of this program.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/ansi_path.h"
#include "platform/win32/system_dll.h"

bool OsCanWriteFolder(const char* folder) {
    // Creating a file is what the update needs and what the folder's access
    // list decides. Not GetTempFileNameA: Wine's reports a number even when it
    // could not create the file. Deleted on close, so a kill leaves nothing;
    // a probe left by a power loss is opened (cut) and deleted here.
    size_t length = strlen(folder);
    const char* separator = length && folder[length - 1] == '\\' ? "" : "\\";
    char name[MAX_PATH];
    int written = snprintf(name, sizeof name, "%s%s%s", folder, separator, kWriteProbeName);
    if (written < 0 || static_cast<size_t>(written) >= sizeof name) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    HANDLE file = CreateFileA(name, GENERIC_WRITE | DELETE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    return CloseHandle(file) != FALSE;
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

bool OsRunElevatedAndWait(const char* arguments, uint32_t* exitCode) {
    *exitCode = 0;
    // The updater may lie in a folder the code page cannot name (a Greek
    // user's Downloads): its short form, as every folder from the system.
    WCHAR module[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    char program[MAX_PATH * 3];
    if (!AnsiPath(module, program, sizeof program)) {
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
    auto shellExecute =
        FunctionAs<decltype(&ShellExecuteExA)>(SystemDllFunction("shell32.dll", "ShellExecuteExA"));
    if (!shellExecute) {
        return false;
    }
    // The shell may hand the start to its extensions, which need COM; it is
    // given back before the wait, so no hidden window of it waits unserved.
    // Without ole32 the start goes on as when COM would not start.
    auto initializeCom =
        FunctionAs<decltype(&CoInitializeEx)>(SystemDllFunction("ole32.dll", "CoInitializeEx"));
    auto uninitializeCom =
        FunctionAs<decltype(&CoUninitialize)>(SystemDllFunction("ole32.dll", "CoUninitialize"));
    HRESULT com = initializeCom && uninitializeCom
                      ? initializeCom(NULL, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)
                      : E_FAIL;
    BOOL started = shellExecute(&execute);
    DWORD error = GetLastError();
    if (SUCCEEDED(com)) {
        uninitializeCom();
    }
    if (!started) {
        SetLastError(error); // ERROR_CANCELLED when the user said no
        return false;
    }
    if (execute.hProcess) {
        WaitForSingleObject(execute.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(execute.hProcess, &code)) {
            *exitCode = code;
        }
        CloseHandle(execute.hProcess);
    }
    return true;
}
