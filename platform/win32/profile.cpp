// Profile (INI) files: the system's own GetPrivateProfile* and
// WritePrivateProfileStringA. The host backend's platform/host/profile_text.cpp
// follows their behaviour; tests/wine/profile_diff.sh compares the two.
#include <windows.h>

#include "platform/platform.h"

int OsProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    // The system returns a UINT; a negative value comes back as its two's
    // complement, so the cast gives the signed number back.
    return static_cast<int>(
        GetPrivateProfileIntA(section, key, static_cast<INT>(defaultValue), path));
}

uint32_t OsProfileString(const char* section, const char* key, const char* defaultValue,
                         char* buffer, uint32_t size, const char* path) {
    return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, path);
}

bool OsProfileWriteString(const char* section, const char* key, const char* value,
                          const char* path) {
    return WritePrivateProfileStringA(section, key, value, path) != FALSE;
}
