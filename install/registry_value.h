// Reading one value of the application's registry entries.
#pragma once

#include <cstdint>

#include "install/install.h"
#include "platform/platform.h"

// Reads the value name (empty: the key's default value) of the key at path under
// root into buffer. Fails when the key or value is missing, when the value is
// larger than size bytes, or when the read fails; the key is always closed and
// the value's type is not checked. On success *read (when given) is the number
// of bytes read. A string value read whole carries its terminator; the buffer
// is also terminated after the bytes read when there is room.
bool ReadRegistryValue(OsRegistryRoot root, const char* path, const char* name, char* buffer,
                       uint32_t size, uint32_t* read = nullptr);
