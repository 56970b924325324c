// Late loading of system DLLs from the system folder.
#include "platform/win32/system_dll.h"

#include <cstring>

namespace {

HMODULE LoadFromSystemFolder(const char* library) {
    // The LOAD_LIBRARY_SEARCH_ flags work only where kernel32 has
    // SetDefaultDllDirectories (Windows 8, or update KB2533623): that is how
    // to tell, not a failed load.
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (kernel32 && GetProcAddress(kernel32, "SetDefaultDllDirectories")) {
        return LoadLibraryExA(library, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    // Elsewhere the full path, and with this flag the DLL's own imports are
    // looked for in its folder first, never beside the executable.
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
