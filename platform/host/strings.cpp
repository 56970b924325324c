#include <cstring>

#include "platform/host/string_table.h"
#include "platform/platform.h"

// The host has one module, the program, which its entry is given as 0.
OsModule OsOwnModule() {
    return 0;
}

int OsLoadString(OsModule, int id, char* buffer, int size) {
    if (size <= 0) {
        return 0;
    }
    for (int i = 0; i < kHostStringCount; ++i) {
        if (kHostStrings[i].id == id) {
            int length = static_cast<int>(strlen(kHostStrings[i].text));
            if (length > size - 1) {
                length = size - 1; // truncated, as LoadStringA does
            }
            memcpy(buffer, kHostStrings[i].text, static_cast<size_t>(length));
            buffer[length] = 0;
            return length;
        }
    }
    buffer[0] = 0;
    return 0;
}
