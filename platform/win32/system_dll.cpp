// Late loading of system DLLs from the system folder.
#include "platform/win32/system_dll.h"

#include <cstring>

namespace {

HMODULE LoadFromSystemFolder(const char* library) {
    HMODULE module = LoadLibraryExA(library, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || GetLastError() != ERROR_INVALID_PARAMETER) {
        return module;
    }
    // Windows without update KB2533623 knows no LOAD_LIBRARY_SEARCH_ flag: the
    // full path, and with it the DLL's imports looked for in its own folder
    // first, never beside the executable.
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, sizeof path);
    size_t nameLength = strlen(library);
    if (length == 0 || length + 1 + nameLength >= sizeof path) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return NULL;
    }
    path[length] = '\\';
    memcpy(path + length + 1, library, nameLength + 1);
    return LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace

FARPROC SystemDllFunction(const char* library, const char* name) {
    HMODULE module = LoadFromSystemFolder(library);
    return module ? GetProcAddress(module, name) : NULL;
}
