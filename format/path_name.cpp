/*
 * Pure Windows path-byte rules: whether a listed name names the same entry again, and turning
 * slashes into backslashes in place.
 */
#include "format/path_name.h"

#include <cstring>

bool IsExactPathName(const char* name) {
    // These are checked first because the trailing-dot rule below would otherwise refuse both.
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        return true;
    }
    size_t length = strlen(name);
    if (length == 0 || name[length - 1] == '.' || name[length - 1] == ' ') {
        return false;
    }
    for (const char* p = name; *p; ++p) {
        if (static_cast<unsigned char>(*p) < 32 || strchr("\\/:*?\"<>|", *p)) {
            return false;
        }
    }
    return true;
}

void UseBackslashes(char* path) {
    for (char* p = path; *p; ++p) {
        if (*p == '/') {
            *p = '\\';
        }
    }
}
