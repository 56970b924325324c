#include "format/byte_sum.h"

#include "format/little_endian.h"

uint32_t ByteSumAdd(uint32_t sum, const unsigned char* data, size_t size) {
    // Eight bytes at a time. Flipping a byte's top bit turns its signed value v
    // into the unsigned v + 128, so the signed total is the total of the
    // flipped bytes less 128 a byte. The flipped bytes are added in four 16-bit
    // lanes (two bytes into each per word), emptied before they can overflow.
    const uint64_t kTopBits = 0x8080808080808080ull;
    const uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    const size_t kWordsPerRound = 128; // 128 * 2 * 255 < 65536
    while (size >= 8) {
        size_t words = size / 8 < kWordsPerRound ? size / 8 : kWordsPerRound;
        uint64_t lanes = 0;
        for (size_t i = 0; i < words; ++i, data += 8) {
            uint64_t flipped = LittleEndian64(data) ^ kTopBits;
            lanes += (flipped & kLowBytes) + (flipped >> 8 & kLowBytes);
        }
        // Unsigned arithmetic wraps by definition; a signed total would overflow.
        sum += static_cast<uint32_t>((lanes & 0xFFFF) + (lanes >> 16 & 0xFFFF) +
                                     (lanes >> 32 & 0xFFFF) + (lanes >> 48));
        sum -= static_cast<uint32_t>(words * 8 * 128);
        size -= words * 8;
    }
    for (size_t i = 0; i < size; ++i) {
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(data[i])));
    }
    return sum;
}
