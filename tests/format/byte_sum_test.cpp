#include "format/byte_sum.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

TEST(ByteSum, BytesCountAsSignedEightBitValues) {
    const unsigned char ff[] = {0xFF};
    const unsigned char seven_f[] = {0x7F};
    const unsigned char eighty[] = {0x80};
    EXPECT_EQ(ByteSum(ff, 1), 0xFFFFFFFFu); // -1
    EXPECT_EQ(ByteSum(seven_f, 1), 127u);
    EXPECT_EQ(ByteSum(eighty, 1), static_cast<uint32_t>(-128));
    EXPECT_EQ(ByteSum(nullptr, 0), 0u);
}

TEST(ByteSum, WrapsAtThirtyTwoBitsAndSumsInPieces) {
    // 0x7F bytes push the total past 2^31: a signed total would overflow here.
    std::vector<unsigned char> bytes(20000000, 0x7F);
    uint32_t whole = ByteSum(bytes.data(), bytes.size());
    EXPECT_EQ(whole, static_cast<uint32_t>(20000000ull * 127ull));
    uint32_t pieces = ByteSumAdd(ByteSum(bytes.data(), 7), bytes.data() + 7, bytes.size() - 7);
    EXPECT_EQ(pieces, whole);
}

TEST(ByteSum, EveryLengthAndStartGivesTheSumByItsDefinition) {
    // The sum runs eight bytes at a time with a tail: every length and start
    // around those steps, and long runs of the bytes at both ends of the range
    // (-128 and 127, whose flipped forms are 0x00 and 0xFF).
    std::mt19937 random(7);
    std::vector<unsigned char> bytes(5000);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(random());
    }
    std::fill(bytes.begin() + 1000, bytes.begin() + 3000, 0x80);
    std::fill(bytes.begin() + 3000, bytes.end(), 0x7F);
    for (size_t start : {0, 1, 3, 7, 999, 2990}) {
        for (size_t length = 0; start + length <= bytes.size(); length += length < 40 ? 1 : 97) {
            uint32_t expected = 0;
            for (size_t i = start; i < start + length; ++i) {
                expected += static_cast<uint32_t>(static_cast<signed char>(bytes[i]));
            }
            ASSERT_EQ(ByteSum(bytes.data() + start, length), expected)
                << "start " << start << ", length " << length;
        }
    }
}
