#include "install/command_folder.h"

#include <cstring>

#include "format/path_name.h"

bool CommandFolder(const char* command, char* folder, size_t size) {
    if (size == 0) {
        return false;
    }
    folder[0] = 0;
    bool quoted = command[0] == '"';
    if (quoted) {
        ++command;
    }
    // A "/" ends a folder only in the executable's own path: in the arguments
    // it starts a switch ("/dde"). The path ends at its closing quote, or
    // unquoted at the first blank before an argument (a quote, a switch, "%1").
    const char* pathEnd = quoted ? strchr(command, '"') : nullptr;
    for (const char* p = command; !quoted && *p && !pathEnd; ++p) {
        if ((*p == ' ' || *p == '\t') && p[1] && strchr("\"/-%", p[1])) {
            pathEnd = p;
        }
    }
    if (!pathEnd) {
        pathEnd = command + strlen(command);
    }
    const char* last = strrchr(command, '\\');
    for (const char* p = command; p < pathEnd; ++p) {
        if (*p == '/' && (!last || p > last)) {
            last = p;
        }
    }
    if (!last) {
        return false;
    }
    size_t length = static_cast<size_t>(last - command) + 1;
    if (length >= size) {
        return false;
    }
    memcpy(folder, command, length);
    folder[length] = 0;
    UseBackslashes(folder);
    return true;
}
