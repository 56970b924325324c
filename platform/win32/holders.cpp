// The programs that hold files, asked of the Restart Manager (rstrtmgr.dll,
// loaded from the system folder when needed: no import, nothing loaded for a
// run that never asks).
#include <windows.h>

#include <restartmanager.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/system_dll.h"

namespace {

// Appends text to names (", " between), cut to size bytes.
void AppendName(char* names, size_t size, const char* text) {
    size_t at = strlen(names);
    const char* separator = at > 0 ? ", " : "";
    size_t wanted = strlen(separator) + strlen(text);
    if (at + wanted >= size) {
        return;
    }
    strcpy(names + at, separator);
    strcat(names + at, text);
}

} // namespace

int OsFileHolders(const char* const* paths, int count, char* names, size_t size) {
    if (size > 0) {
        names[0] = 0;
    }
    auto start =
        FunctionAs<decltype(&RmStartSession)>(SystemDllFunction("rstrtmgr.dll", "RmStartSession"));
    auto add = FunctionAs<decltype(&RmRegisterResources)>(
        SystemDllFunction("rstrtmgr.dll", "RmRegisterResources"));
    auto list = FunctionAs<decltype(&RmGetList)>(SystemDllFunction("rstrtmgr.dll", "RmGetList"));
    auto end =
        FunctionAs<decltype(&RmEndSession)>(SystemDllFunction("rstrtmgr.dll", "RmEndSession"));
    if (!start || !add || !list || !end || count <= 0) {
        return 0;
    }
    DWORD error = GetLastError();
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = L"";
    if (start(&session, 0, key) != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    // The names in Unicode, as the Restart Manager takes them.
    WCHAR** wide = static_cast<WCHAR**>(calloc(static_cast<size_t>(count), sizeof(WCHAR*)));
    int given = 0;
    for (int i = 0; wide && i < count; ++i) {
        int length = MultiByteToWideChar(CP_ACP, 0, paths[i], -1, nullptr, 0);
        wide[given] = length > 0 ? static_cast<WCHAR*>(malloc(length * sizeof(WCHAR))) : nullptr;
        if (wide[given] && MultiByteToWideChar(CP_ACP, 0, paths[i], -1, wide[given], length)) {
            ++given;
        } else {
            free(wide[given]);
        }
    }
    int found = 0;
    if (given > 0 && add(session, static_cast<UINT>(given), const_cast<LPCWSTR*>(wide), 0, nullptr,
                         0, nullptr) == ERROR_SUCCESS) {
        UINT needed = 0, have = 0;
        DWORD reasons = 0;
        RM_PROCESS_INFO* programs = nullptr;
        DWORD status = list(session, &needed, &have, nullptr, &reasons);
        for (int tries = 0; status == ERROR_MORE_DATA && tries < 3; ++tries) {
            free(programs);
            have = needed;
            programs = static_cast<RM_PROCESS_INFO*>(calloc(have ? have : 1, sizeof *programs));
            status = programs ? list(session, &needed, &have, programs, &reasons)
                              : ERROR_NOT_ENOUGH_MEMORY;
        }
        for (UINT i = 0; status == ERROR_SUCCESS && programs && i < have; ++i) {
            // A service or a critical process (a scanner, the indexer) holds a
            // file for a moment: the lock waits see it out, and a deployment
            // must not end for it. The updater itself is no one to close.
            const RM_PROCESS_INFO& program = programs[i];
            if (program.ApplicationType == RmService || program.ApplicationType == RmCritical ||
                program.Process.dwProcessId == GetCurrentProcessId()) {
                continue;
            }
            char name[CCH_RM_MAX_APP_NAME * 3 + 1];
            if (WideCharToMultiByte(CP_ACP, 0, program.strAppName, -1, name, sizeof name, nullptr,
                                    nullptr) > 0) {
                AppendName(names, size, name);
                ++found;
            }
        }
        free(programs);
    }
    for (int i = 0; i < given; ++i) {
        free(wide[i]);
    }
    free(wide);
    end(session);
    SetLastError(error);
    return found;
}
