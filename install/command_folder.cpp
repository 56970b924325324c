#include "install/command_folder.h"

#include <cstring>

bool CommandFolder(const char* command, char* folder, size_t size) {
    if (size == 0) {
        return false;
    }
    folder[0] = 0;
    if (command[0] == '"') {
        ++command;
    }
    const char* lastBackslash = strrchr(command, '\\');
    if (!lastBackslash) {
        return false;
    }
    size_t length = static_cast<size_t>(lastBackslash - command) + 1;
    if (length >= size) {
        return false;
    }
    memcpy(folder, command, length);
    folder[length] = 0;
    return true;
}
