#include "format/little_endian.h"

#include <gtest/gtest.h>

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
