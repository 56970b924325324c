/*
 * Rebuilds a new file by running a patch body against the old file's bytes, handing each piece it
 * makes, in order, to the sink callback. A block command copies a range of the old file, then its
 * literal bytes, and moves the run cursor to the offset it names. A run command copies n old bytes
 * at the cursor, then one literal byte in place of the next old byte.
 */
#include "apply/patch_format.h"

// Little-endian: bytes 01 02 00 00 give 0x0201, 513.
uint32_t ReadLittleEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

PatchStatus RunPatch(const unsigned char* old, size_t oldSize, const unsigned char* body,
                     size_t bodySize, PatchSink sink, void* context) {
    // Offsets are kept in 64 bits, so offset + length never wraps.
    uint64_t cursor = 0;
    size_t at = 0;
    while (at < bodySize) {
        unsigned char opcode = body[at];
        size_t left = bodySize - at;
        if (opcode == kPatchBlock) {
            if (left < kPatchBlockHeaderSize) {
                return kPatchMalformed;
            }
            uint64_t copyOffset = ReadLittleEndian32(body + at + 1);
            uint64_t copyLength = ReadLittleEndian32(body + at + 5);
            uint64_t literalLength = ReadLittleEndian32(body + at + 9);
            uint64_t next = ReadLittleEndian32(body + at + 13);
            // Checked before the copy, so a truncated block fails before the sink is called.
            if (literalLength > left - kPatchBlockHeaderSize) {
                return kPatchMalformed;
            }
            if (copyLength != 0) {
                // The offset is checked first so oldSize - copyOffset cannot wrap: with oldSize
                // 10, offset 8 and length 3, 3 > 2 fails.
                if (copyOffset > oldSize || copyLength > oldSize - copyOffset) {
                    return kPatchMalformed;
                }
                if (!sink(context, old + copyOffset, static_cast<size_t>(copyLength))) {
                    return kPatchWriteFailed;
                }
            }
            if (literalLength != 0 && !sink(context, body + at + kPatchBlockHeaderSize,
                                            static_cast<size_t>(literalLength))) {
                return kPatchWriteFailed;
            }
            // The new cursor is not checked here; the next run checks it.
            cursor = next;
            at += kPatchBlockHeaderSize + static_cast<size_t>(literalLength);
            continue;
        }

        uint64_t n;
        size_t length;
        // High bit set: n is the low seven bits (0x85 gives 5), then one literal byte.
        if (opcode & kPatchShortRun) {
            n = opcode & 0x7F;
            length = 2;
        } else if (opcode == kPatchRun32) {
            length = 6;
            // n stays 0 when the body is too short; the check below then fails.
            n = left < length ? 0 : ReadLittleEndian32(body + at + 1);
        } else if (opcode == kPatchRun16) {
            length = 4;
            n = left < length ? 0 : (body[at + 1] | body[at + 2] << 8);
        } else if (opcode == kPatchRun8) {
            length = 3;
            n = left < length ? 0 : body[at + 1];
        } else {
            return kPatchMalformed;
        }
        if (left < length) {
            return kPatchMalformed;
        }
        // The run reads n old bytes; the byte it replaces is not read.
        if (cursor > oldSize || n > oldSize - cursor) {
            return kPatchMalformed;
        }
        // The command's last byte is the literal byte.
        if ((n != 0 && !sink(context, old + cursor, static_cast<size_t>(n))) ||
            !sink(context, body + at + length - 1, 1)) {
            return kPatchWriteFailed;
        }
        // Skips the n copied bytes and the one replaced: cursor 4 with n 5 becomes 10.
        cursor += n + 1;
        at += length;
    }
    return kPatchOk;
}
