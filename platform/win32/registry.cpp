// The registry: RegOpenKeyExA and RegQueryValueExW with query-value access
// only. A text value is read wide and handed out in its ANSI form through
// ansi_path.h: the texts the updater reads are folders and commands that
// begin with a path, and a path the code page cannot hold is given in its
// short form, never by best fit.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/ansi_path.h"

namespace {

HKEY RootKey(OsRegistryRoot root) {
    switch (root) {
    case kOsClassesRoot:
        return HKEY_CLASSES_ROOT;
    case kOsLocalMachine:
    case kOsMachineClasses:
        return HKEY_LOCAL_MACHINE;
    case kOsCurrentUser:
        return HKEY_CURRENT_USER;
    }
    return HKEY_CLASSES_ROOT;
}

// The longest text value read, in UTF-16 units.
const DWORD kValueUnits = 2048;

bool Failed(LONG result) {
    SetLastError(static_cast<DWORD>(result));
    return false;
}

} // namespace

bool OsRegOpenKey(OsRegistryRoot root, const char* path, OsKey* key) {
    HKEY opened = NULL;
    char machineClasses[1024];
    if (root == kOsMachineClasses) {
        // Software\Classes is one key for both registry views.
        int length = snprintf(machineClasses, sizeof machineClasses, "Software\\Classes\\%s", path);
        if (length < 0 || static_cast<size_t>(length) >= sizeof machineClasses) {
            return Failed(ERROR_FILENAME_EXCED_RANGE);
        }
        path = machineClasses;
    }
    LONG result = RegOpenKeyExA(RootKey(root), path, 0, KEY_QUERY_VALUE, &opened);
    if (result != ERROR_SUCCESS) {
        return Failed(result);
    }
    *key = reinterpret_cast<OsKey>(opened);
    return true;
}

bool OsRegQueryValue(OsKey key, const char* name, void* data, uint32_t* size) {
    HKEY opened = reinterpret_cast<HKEY>(key);
    WCHAR wideName[256];
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, 256) == 0) {
        return false;
    }
    DWORD type = 0, bytes = 0;
    LONG result = RegQueryValueExW(opened, wideName, NULL, &type, NULL, &bytes);
    if (result != ERROR_SUCCESS) {
        return Failed(result);
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        // Not a text: its bytes as they are.
        bytes = *size;
        result = RegQueryValueExW(opened, wideName, NULL, NULL, static_cast<BYTE*>(data), &bytes);
        *size = bytes;
        return result == ERROR_SUCCESS || Failed(result);
    }
    WCHAR text[kValueUnits + 1];
    bytes = kValueUnits * sizeof(WCHAR);
    result = RegQueryValueExW(opened, wideName, NULL, NULL, reinterpret_cast<BYTE*>(text), &bytes);
    if (result != ERROR_SUCCESS) {
        return Failed(result);
    }
    text[bytes / sizeof(WCHAR)] = 0; // a value stored without its terminator
    // A string's size counts its terminator, as the ANSI call gives it.
    uint32_t needed = 0;
    char ansi[3 * kValueUnits + 1];
    if (!AnsiPath(text, ansi, sizeof ansi, &needed)) {
        return false;
    }
    if (!data) {
        *size = needed;
        return true;
    }
    if (needed > *size) {
        *size = needed;
        return Failed(ERROR_MORE_DATA);
    }
    memcpy(data, ansi, needed);
    *size = needed;
    return true;
}

void OsRegCloseKey(OsKey key) {
    RegCloseKey(reinterpret_cast<HKEY>(key));
}
