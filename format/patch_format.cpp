#include "format/patch_format.h"

#include "format/little_endian.h"

namespace {

// One command of the body, decoded and known to lie whole inside it.
struct Command {
    size_t length;       // the whole command's, operands and literal included
    bool block;          // a block; otherwise a run
    uint32_t copyOffset; // a block's
    uint32_t copyLength;
    uint32_t literalLength;
    uint32_t next;
    uint32_t n; // a run's count of old bytes; its substitute is the command's last byte
};

// Decodes the command at body[at] (at < bodySize). False when its opcode is
// none of the table's or the body ends before the command does.
bool ReadCommand(const unsigned char* body, size_t bodySize, size_t at, Command* command) {
    unsigned char opcode = body[at];
    command->block = opcode == kPatchBlock;
    if (command->block) {
        if (!ReadLittleEndian32(body, bodySize, at + 1, &command->copyOffset) ||
            !ReadLittleEndian32(body, bodySize, at + 5, &command->copyLength) ||
            !ReadLittleEndian32(body, bodySize, at + 9, &command->literalLength) ||
            !ReadLittleEndian32(body, bodySize, at + 13, &command->next) ||
            command->literalLength > bodySize - at - kPatchBlockHeaderSize) {
            return false;
        }
        command->length = kPatchBlockHeaderSize + command->literalLength;
        return true;
    }
    if (opcode & kPatchShortRun) {
        command->n = opcode & 0x7F;
        command->length = 2;
    } else if (opcode == kPatchRun32) {
        command->length = 6;
        if (!ReadLittleEndian32(body, bodySize, at + 1, &command->n)) {
            return false;
        }
    } else if (opcode == kPatchRun16) {
        command->length = 4;
        if (!ReadLittleEndian16(body, bodySize, at + 1, &command->n)) {
            return false;
        }
    } else if (opcode == kPatchRun8) {
        command->length = 3;
        if (bodySize - at < 2) {
            return false;
        }
        command->n = body[at + 1];
    } else {
        return false;
    }
    return bodySize - at >= command->length;
}

// The end of the old bytes the command reads with the cursor where it stands,
// or 0 when it reads none. A run reads n old bytes; the byte it replaces is not
// read. So a run of 0 reads nothing and is valid wherever the cursor stands,
// also past the old file's end (a run that replaced the old file's last byte
// leaves the cursor there). Offsets are kept in 64 bits, so offset + length
// never wraps.
uint64_t OldBytesEnd(const Command& command, uint64_t cursor) {
    if (command.block) {
        return command.copyLength == 0
                   ? 0
                   : static_cast<uint64_t>(command.copyOffset) + command.copyLength;
    }
    return command.n == 0 ? 0 : cursor + command.n;
}

uint64_t CursorAfter(const Command& command, uint64_t cursor) {
    return command.block ? command.next : cursor + command.n + 1;
}

} // namespace

bool ReadPatchChecksum(const unsigned char* patch, size_t size, uint32_t* checksum) {
    return size >= kPatchTrailerSize &&
           ReadLittleEndian32(patch, size, size - kPatchTrailerSize, checksum);
}

bool IsPatchOpcode(unsigned char opcode) {
    return opcode == kPatchBlock || (opcode & kPatchShortRun) != 0 || opcode == kPatchRun32 ||
           opcode == kPatchRun16 || opcode == kPatchRun8;
}

PatchStatus RunPatch(const unsigned char* old, size_t oldSize, const unsigned char* body,
                     size_t bodySize, PatchSink sink, void* context) {
    uint64_t cursor = 0;
    size_t at = 0;
    while (at < bodySize) {
        Command command;
        if (!ReadCommand(body, bodySize, at, &command) || OldBytesEnd(command, cursor) > oldSize) {
            return kPatchMalformed;
        }
        if (command.block) {
            if ((command.copyLength != 0 &&
                 !sink(context, old + command.copyOffset, command.copyLength)) ||
                (command.literalLength != 0 &&
                 !sink(context, body + at + kPatchBlockHeaderSize, command.literalLength))) {
                return kPatchWriteFailed;
            }
        } else if ((command.n != 0 && !sink(context, old + cursor, command.n)) ||
                   !sink(context, body + at + command.length - 1, 1)) {
            return kPatchWriteFailed;
        }
        cursor = CursorAfter(command, cursor);
        at += command.length;
    }
    return kPatchOk;
}

PatchBodyCheck CheckPatchBody(const unsigned char* body, size_t bodySize) {
    PatchBodyCheck check = {kPatchOk, 0, 0};
    uint64_t cursor = 0;
    for (size_t at = 0; at < bodySize;) {
        Command command;
        if (!ReadCommand(body, bodySize, at, &command)) {
            check.status = kPatchMalformed;
            check.failedAt = at;
            return check;
        }
        uint64_t end = OldBytesEnd(command, cursor);
        if (end > check.oldSizeNeeded) {
            check.oldSizeNeeded = end;
        }
        cursor = CursorAfter(command, cursor);
        at += command.length;
    }
    return check;
}
