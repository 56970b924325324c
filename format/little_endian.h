// Little-endian numbers in byte buffers: the one reader and the one writer every
// format uses. The reader takes the room left and checks it before it reads, so
// no parser can read a field that is not there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/format.h"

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

// The 64-bit number at data[0] to data[7], for loops over whole blocks whose
// room the caller has checked. Written as shifts so that it means the same on
// every machine; compilers make it one load where the machine is little-endian.
inline uint64_t LittleEndian64(const unsigned char* data) {
    return static_cast<uint64_t>(data[0]) | static_cast<uint64_t>(data[1]) << 8 |
           static_cast<uint64_t>(data[2]) << 16 | static_cast<uint64_t>(data[3]) << 24 |
           static_cast<uint64_t>(data[4]) << 32 | static_cast<uint64_t>(data[5]) << 40 |
           static_cast<uint64_t>(data[6]) << 48 | static_cast<uint64_t>(data[7]) << 56;
}

// Writes value as 2 or 4 bytes at data[0...]; the caller has made the room.
inline void WriteLittleEndian16(unsigned char* data, uint32_t value) {
    data[0] = static_cast<unsigned char>(value);
    data[1] = static_cast<unsigned char>(value >> 8);
}

inline void WriteLittleEndian32(unsigned char* data, uint32_t value) {
    WriteLittleEndian16(data, value);
    WriteLittleEndian16(data + 2, value >> 16);
}

// Appends value as 4 bytes.
inline void AppendLittleEndian32(std::vector<unsigned char>* out, uint32_t value) {
    unsigned char bytes[4];
    WriteLittleEndian32(bytes, value);
    out->insert(out->end(), bytes, bytes + 4);
}
