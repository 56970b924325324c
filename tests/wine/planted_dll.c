/* A DLL an attacker plants beside SkUpdate.exe (in Downloads, say) under the
 * name of one Windows or the updater loads by name. Once loaded, it proves it
 * ran: it creates the file of its own path with ".loaded" added
 * ("...\comctl32.dll.loaded"). tests/wine/pe_checks.py copies it under each
 * name it plants; the win32 unit tests find it beside unit_tests.exe.
 *
 * It exports the functions an updater imports from comctl32.dll
 * (InitCommonControls, InitCommonControlsEx): with one missing, the loader
 * would give up before the DLL's code ran, and hide the fault it shows.
 */
#include <windows.h>

static void MarkLoaded(HINSTANCE instance) {
    char path[MAX_PATH + 8];
    DWORD length = GetModuleFileNameA(instance, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    lstrcpyA(path + length, ".loaded");
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        MarkLoaded(instance);
    }
    return TRUE;
}

void WINAPI InitCommonControls(void) {}

BOOL WINAPI InitCommonControlsEx(const void* controls) {
    (void)controls;
    return TRUE;
}
