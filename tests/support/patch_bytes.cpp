/*
 * Hand-made byte strings for patch and SZDD tests, all built on Le32, which writes a value least
 * significant byte first. Block, the run builders and PatchFile lay out patch bytes and the
 * trailer. StoreRecordBytes prefixes a length. Packed and LiteralSzdd produce SZDD files, and
 * LiteralSzdd does so without compressing.
 */
#include "tests/support/patch_bytes.h"

#include <vector>

#include "format/byte_sum.h"
#include "format/szdd.h"

// Example: Le32(0x2a) gives 2a 00 00 00.
std::string Le32(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

std::string Block(uint32_t copyOffset, uint32_t copyLength, const std::string& literal,
                  uint32_t next) {
    // A block is a 0 byte, four 32-bit fields (copy offset, copy length, literal length, next),
    // then the literal: 17 bytes plus the literal.
    return std::string(1, '\0') + Le32(copyOffset) + Le32(copyLength) +
           Le32(static_cast<uint32_t>(literal.size())) + Le32(next) + literal;
}

std::string ShortRun(unsigned n, char substitute) {
    // n sits in the low seven bits under the 0x80 flag, so this form holds at most 127. It is 2
    // bytes long.
    return std::string{static_cast<char>(0x80 | n), substitute};
}

std::string Run8(unsigned n, char substitute) {
    return std::string{'\x04', static_cast<char>(n), substitute};
}

std::string Run16(unsigned n, char substitute) {
    // The count is written low byte first. For example, 65535 gives 02 ff ff and then the
    // substitute.
    return std::string{'\x02', static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), substitute};
}

std::string Run32(uint32_t n, char substitute) {
    return std::string(1, '\x01') + Le32(n) + std::string(1, substitute);
}

std::string PatchFile(const std::string& body, const std::string& newFile) {
    return body +
           Le32(ByteSum(reinterpret_cast<const unsigned char*>(newFile.data()), newFile.size()));
}

std::string StoreRecordBytes(const std::string& data) {
    return Le32(static_cast<uint32_t>(data.size())) + data;
}

std::string Packed(const std::string& data) {
    std::vector<unsigned char> file =
        SzddCompress(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return std::string(file.begin(), file.end());
}

std::string SzddHeaderBytes(uint32_t expandedSize, char mode, char missing) {
    return std::string("SZDD\x88\xf0\x27\x33", 8) + mode + missing + Le32(expandedSize);
}

std::string LiteralSzdd(const std::string& data, uint32_t claimed) {
    std::string file = SzddHeaderBytes(claimed);
    // Each group of up to eight bytes gets a 0xff flag. The last group may be shorter than eight,
    // and its flag is still 0xff.
    for (size_t i = 0; i < data.size(); i += 8) {
        file.push_back('\xff'); // eight literals follow
        file += data.substr(i, 8);
    }
    return file;
}
