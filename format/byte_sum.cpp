#include "format/byte_sum.h"

uint32_t ByteSumAdd(uint32_t sum, const unsigned char* data, size_t size) {
    // Unsigned arithmetic wraps by definition; a signed total would overflow.
    for (size_t i = 0; i < size; ++i) {
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(data[i])));
    }
    return sum;
}
