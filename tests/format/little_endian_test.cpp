#include "format/little_endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(LittleEndian, WrittenNumbersReadBack) {
    for (uint32_t value : {0u, 1u, 0x80u, 0xFFFFu, 0x12345678u, 0xFFFFFFFFu}) {
        unsigned char bytes[4] = {};
        WriteLittleEndian32(bytes, value);
        uint32_t read = 0;
        ASSERT_TRUE(ReadLittleEndian32(bytes, sizeof bytes, 0, &read));
        EXPECT_EQ(read, value);
        WriteLittleEndian16(bytes, value);
        ASSERT_TRUE(ReadLittleEndian16(bytes, sizeof bytes, 0, &read));
        EXPECT_EQ(read, value & 0xFFFF);
    }
    std::vector<unsigned char> out = {9};
    AppendLittleEndian32(&out, 0x04030201);
    EXPECT_EQ(out, (std::vector<unsigned char>{9, 1, 2, 3, 4}));
}

// The reader is every parser's bounds check: it reads exactly when the whole
// field lies inside the buffer, and leaves the value alone otherwise. The
// buffer is a copy of exactly its size, so a sanitizer sees a read past it.
TEST(LittleEndian, AFieldNotWhollyInsideTheBufferIsRefused) {
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    struct Case {
        size_t size, at;
        bool read16, read32;
        uint32_t value16, value32;
    } cases[] = {
        {5, 0, true, true, 0x0201, 0x04030201},
        {5, 1, true, true, 0x0302, 0x05040302},
        {5, 2, true, false, 0x0403, 0},
        {5, 3, true, false, 0x0504, 0},
        {5, 4, false, false, 0, 0},
        {5, 5, false, false, 0, 0},
        {5, 6, false, false, 0, 0},
        {4, 0, true, true, 0x0201, 0x04030201},
        {3, 0, true, false, 0x0201, 0},
        {1, 0, false, false, 0, 0},
        {0, 0, false, false, 0, 0},
        // An offset so large that at + 4 wraps round to a small number.
        {5, SIZE_MAX - 1, false, false, 0, 0},
        {5, SIZE_MAX, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> exact(bytes, bytes + c.size);
        const uint32_t untouched = 0xDEADBEEF;
        uint32_t value16 = untouched, value32 = untouched;
        EXPECT_EQ(ReadLittleEndian16(exact.data(), exact.size(), c.at, &value16), c.read16)
            << "16 bits at " << c.at << " of " << c.size;
        EXPECT_EQ(ReadLittleEndian32(exact.data(), exact.size(), c.at, &value32), c.read32)
            << "32 bits at " << c.at << " of " << c.size;
        EXPECT_EQ(value16, c.read16 ? c.value16 : untouched) << c.at << " of " << c.size;
        EXPECT_EQ(value32, c.read32 ? c.value32 : untouched) << c.at << " of " << c.size;
    }
}
