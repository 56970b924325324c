// The Windows process entry.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/system_dll.h"

namespace {

// SkUpdate.exe is run from folders anyone can write (Downloads), and the copy
// started for administrator rights runs from there too. A DLL loaded by name
// (by us, by a system DLL on our behalf, or as the import of a DLL loaded
// late) that is not one of the system's known DLLs is looked for beside the
// executable first, so one planted there would run with the updater's rights:
// from here on only the system folder is searched. Kernel32 is always loaded,
// so finding the function loads nothing. Before Windows 8 only update
// KB2533623 brings SetDefaultDllDirectories; without it SetDllDirectoryA("")
// still takes the current folder out of the search, though the executable's
// own folder stays first. Not inlined: it must stay WinMain's first call,
// where tests/wine/pe_checks.py looks for it.
__attribute__((noinline)) void LimitDllSearchToSystemFolder() {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (!kernel32) {
        return;
    }
    auto setDefault = FunctionAs<decltype(&SetDefaultDllDirectories)>(
        GetProcAddress(kernel32, "SetDefaultDllDirectories"));
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        return;
    }
    auto setDirectory =
        FunctionAs<decltype(&SetDllDirectoryA)>(GetProcAddress(kernel32, "SetDllDirectoryA"));
    if (setDirectory) {
        setDirectory("");
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    LimitDllSearchToSystemFolder();
    return static_cast<int>(UpdaterMain(reinterpret_cast<OsModule>(instance), commandLine));
}
