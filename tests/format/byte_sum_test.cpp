#include "format/byte_sum.h"

#include <gtest/gtest.h>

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
