// Little-endian numbers in byte buffers: the one reader every format uses. It
// takes the room left and checks it before it reads, so no parser can read a
// field that is not there.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the unsigned 16- or 32-bit number at data[at]; false (and *value
// untouched) when fewer than 2 or 4 bytes lie between at and size.
inline bool ReadLittleEndian16(const unsigned char* data, size_t size, size_t at, uint32_t* value) {
    if (at > size || size - at < 2) {
        return false;
    }
    *value = static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8;
    return true;
}

inline bool ReadLittleEndian32(const unsigned char* data, size_t size, size_t at, uint32_t* value) {
    if (at > size || size - at < 4) {
        return false;
    }
    *value = static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
             static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    return true;
}
