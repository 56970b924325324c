#include "core/paths.h"

#include <cstdio>
#include <cstring>

bool JoinPath(char* path, size_t size, const char* first, const char* second, const char* third) {
    if (size == 0) {
        return false;
    }
    int length = snprintf(path, size, "%s%s%s", first, second, third);
    if (length < 0 || static_cast<size_t>(length) >= size) {
        path[0] = 0;
        return false;
    }
    return true;
}

bool PathInFolder(char* path, size_t size, const char* folder, const char* name) {
    size_t length = strlen(folder);
    const char* separator = length > 0 && folder[length - 1] == '\\' ? "" : "\\";
    return JoinPath(path, size, folder, separator, name);
}
