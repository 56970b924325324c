#include <windows.h>

#include "platform/platform.h"

int OsLoadString(OsModule module, int id, char* buffer, int size) {
    return LoadStringA(reinterpret_cast<HINSTANCE>(module), static_cast<UINT>(id), buffer, size);
}
