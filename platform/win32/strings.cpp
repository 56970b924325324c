/*
 * The executable's own module handle and the texts of its string table.
 */
#include <windows.h>

#include "platform/platform.h"

OsModule OsOwnModule() {
    return reinterpret_cast<OsModule>(GetModuleHandleA(nullptr));
}

int OsLoadString(OsModule module, int id, char* buffer, int size) {
    // Returns the characters copied without the terminator, or 0 when there is no such string.
    return LoadStringA(reinterpret_cast<HINSTANCE>(module), static_cast<UINT>(id), buffer, size);
}
