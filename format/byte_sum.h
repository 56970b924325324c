// The byte sum that identifies a build and checks a patched file: every byte
// taken as a signed 8-bit value (-128 to 127), added into a 32-bit total that
// starts at 0 and wraps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/format.h"

// Adds the bytes to a running sum, so a file can be summed piece by piece.
uint32_t ByteSumAdd(uint32_t sum, const unsigned char* data, size_t size);

inline uint32_t ByteSum(const unsigned char* data, size_t size) {
    return ByteSumAdd(0, data, size);
}
