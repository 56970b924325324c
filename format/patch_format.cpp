#include "format/patch_format.h"

#include "format/little_endian.h"

namespace {

// A run's operands: how many old bytes it copies, and its command's length
// (the substitute byte is the command's last). False when the opcode is none
// of the table's or the command is cut short by the end of the body.
bool ReadRun(const unsigned char* body, size_t bodySize, size_t at, uint64_t* n, size_t* length) {
    unsigned char opcode = body[at];
    uint32_t value = 0;
    if (opcode & kPatchShortRun) {
        value = opcode & 0x7F;
        *length = 2;
    } else if (opcode == kPatchRun32) {
        *length = 6;
        if (!ReadLittleEndian32(body, bodySize, at + 1, &value)) {
            return false;
        }
    } else if (opcode == kPatchRun16) {
        *length = 4;
        if (!ReadLittleEndian16(body, bodySize, at + 1, &value)) {
            return false;
        }
    } else if (opcode == kPatchRun8) {
        *length = 3;
        if (bodySize - at < 2) {
            return false;
        }
        value = body[at + 1];
    } else {
        return false;
    }
    *n = value;
    return bodySize - at >= *length;
}

} // namespace

bool ReadPatchChecksum(const unsigned char* patch, size_t size, uint32_t* checksum) {
    return size >= kPatchTrailerSize &&
           ReadLittleEndian32(patch, size, size - kPatchTrailerSize, checksum);
}

PatchStatus RunPatch(const unsigned char* old, size_t oldSize, const unsigned char* body,
                     size_t bodySize, PatchSink sink, void* context) {
    // Offsets are kept in 64 bits, so offset + length never wraps.
    uint64_t cursor = 0;
    size_t at = 0;
    while (at < bodySize) {
        if (body[at] == kPatchBlock) {
            uint32_t copyOffset, copyLength, literalLength, next;
            if (!ReadLittleEndian32(body, bodySize, at + 1, &copyOffset) ||
                !ReadLittleEndian32(body, bodySize, at + 5, &copyLength) ||
                !ReadLittleEndian32(body, bodySize, at + 9, &literalLength) ||
                !ReadLittleEndian32(body, bodySize, at + 13, &next) ||
                literalLength > bodySize - at - kPatchBlockHeaderSize) {
                return kPatchMalformed;
            }
            if (copyLength != 0) {
                if (copyOffset > oldSize || copyLength > oldSize - copyOffset) {
                    return kPatchMalformed;
                }
                if (!sink(context, old + copyOffset, copyLength)) {
                    return kPatchWriteFailed;
                }
            }
            if (literalLength != 0 &&
                !sink(context, body + at + kPatchBlockHeaderSize, literalLength)) {
                return kPatchWriteFailed;
            }
            cursor = next;
            at += kPatchBlockHeaderSize + literalLength;
            continue;
        }

        uint64_t n;
        size_t length;
        if (!ReadRun(body, bodySize, at, &n, &length)) {
            return kPatchMalformed;
        }
        // The run reads n old bytes; the byte it replaces is not read. So a run
        // of 0 reads nothing and is valid wherever the cursor stands, also past
        // the old file's end (a run that replaced the old file's last byte
        // leaves the cursor there).
        if (n != 0 && (cursor > oldSize || n > oldSize - cursor)) {
            return kPatchMalformed;
        }
        if ((n != 0 && !sink(context, old + cursor, static_cast<size_t>(n))) ||
            !sink(context, body + at + length - 1, 1)) {
            return kPatchWriteFailed;
        }
        cursor += n + 1;
        at += length;
    }
    return kPatchOk;
}
