// The registry: RegOpenKeyExA / RegQueryValueExA with query-value access only.
#include <windows.h>

#include "platform/platform.h"

namespace {

HKEY RootKey(OsRegistryRoot root) {
    switch (root) {
    case kOsClassesRoot:
        return HKEY_CLASSES_ROOT;
    case kOsLocalMachine:
        return HKEY_LOCAL_MACHINE;
    case kOsCurrentUser:
        return HKEY_CURRENT_USER;
    }
    return HKEY_CLASSES_ROOT;
}

} // namespace

bool OsRegOpenKey(OsRegistryRoot root, const char* path, OsKey* key) {
    HKEY opened = NULL;
    LONG result = RegOpenKeyExA(RootKey(root), path, 0, KEY_QUERY_VALUE, &opened);
    if (result != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(result));
        return false;
    }
    *key = reinterpret_cast<OsKey>(opened);
    return true;
}

bool OsRegQueryValue(OsKey key, const char* name, void* data, uint32_t* size) {
    DWORD bytes = *size;
    LONG result = RegQueryValueExA(reinterpret_cast<HKEY>(key), name, NULL, NULL,
                                   static_cast<BYTE*>(data), &bytes);
    *size = bytes;
    if (result != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(result));
        return false;
    }
    return true;
}

void OsRegCloseKey(OsKey key) {
    RegCloseKey(reinterpret_cast<HKEY>(key));
}
