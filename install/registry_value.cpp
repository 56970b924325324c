/*
 * Opens the key and asks the value's size with no buffer, reads it only when it fits in size
 * bytes, terminates it, and closes the key on every path after the open.
 */
#include "install/registry_value.h"

bool ReadRegistryValue(OsRegistryRoot root, const char* path, const char* name, char* buffer,
                       uint32_t size, uint32_t* read) {
    OsKey key;
    if (!OsRegOpenKey(root, path, &key)) {
        return false;
    }
    uint32_t needed = 0;
    bool ok = OsRegQueryValue(key, name, nullptr, &needed) && needed <= size;
    if (ok) {
        uint32_t got = size;
        ok = OsRegQueryValue(key, name, buffer, &got);
        if (ok) {
            // A value stored without its terminator still reads as a text.
            if (got < size) {
                buffer[got] = 0;
            } else if (got == 0 || buffer[got - 1] != 0) {
                ok = false;
            }
            if (read) {
                *read = got;
            }
        }
    }
    OsRegCloseKey(key);
    return ok;
}
