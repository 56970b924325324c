/*
 * Encodes patch commands into a byte buffer: Run picks the shortest of four length encodings for a
 * run of old bytes followed by one substitute byte, and Block writes four 32-bit little-endian
 * fields and then the literal bytes. TakeBody and Finish hand over the buffer and leave the writer
 * empty.
 */
#include "tools/differ/patch_writer.h"

#include <utility>

#include "format/little_endian.h"
#include "format/patch_format.h"

// Must match Run's choices: opcode, length bytes, substitute. For example, n = 300 takes 1 + 2 + 1
// = 4 bytes.
size_t RunSize(uint64_t n) {
    return n < 0x80 ? 2 : n <= 0xFF ? 3 : n <= 0xFFFF ? 4 : 6;
}

void PatchWriter::Run(uint32_t n, unsigned char substitute) {
    if (n < 0x80) {
        // Lengths below 0x80 are carried in the opcode byte itself, so no length bytes follow.
        body_.push_back(static_cast<unsigned char>(kPatchShortRun | n));
    } else if (n <= 0xFF) {
        body_.push_back(kPatchRun8);
        body_.push_back(static_cast<unsigned char>(n));
    } else if (n <= 0xFFFF) {
        body_.push_back(kPatchRun16);
        unsigned char length[2];
        WriteLittleEndian16(length, n);
        body_.insert(body_.end(), length, length + 2);
    } else {
        body_.push_back(kPatchRun32);
        AppendLittleEndian32(&body_, n);
    }
    body_.push_back(substitute);
}

void PatchWriter::Block(uint32_t copyOffset, uint32_t copyLength, const unsigned char* literal,
                        uint32_t literalLength, uint32_t next) {
    body_.push_back(kPatchBlock);
    AppendLittleEndian32(&body_, copyOffset);
    AppendLittleEndian32(&body_, copyLength);
    AppendLittleEndian32(&body_, literalLength);
    AppendLittleEndian32(&body_, next);
    body_.insert(body_.end(), literal, literal + literalLength);
}

std::vector<unsigned char> PatchWriter::TakeBody() {
    // Leaves body_ empty, so the next piece holds only commands written after this call.
    return std::exchange(body_, {});
}

std::vector<unsigned char> PatchWriter::Finish(uint32_t newSum) {
    AppendLittleEndian32(&body_, newSum);
    return std::exchange(body_, {});
}
