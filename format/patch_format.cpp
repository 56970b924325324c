#include "format/patch_format.h"

#include <cstring>

#include "format/little_endian.h"

namespace {

// One command of the body, decoded and known to lie whole inside it.
struct Command {
    uint64_t length;     // the whole command's, operands and literal included
    bool block;          // a block; otherwise a run
    uint32_t copyOffset; // a block's
    uint32_t copyLength;
    uint32_t literalLength;
    uint32_t next;
    uint32_t n;               // a run's count of old bytes
    unsigned char substitute; // a run's, its command's last byte
};

// The bytes of a command before its literal (a run's substitute byte
// included), from its opcode; 0 for an opcode outside the table.
size_t HeaderLength(unsigned char opcode) {
    if (opcode == kPatchBlock) {
        return kPatchBlockHeaderSize;
    }
    if (opcode & kPatchShortRun) {
        return 2;
    }
    return opcode == kPatchRun32 ? 6 : opcode == kPatchRun16 ? 4 : opcode == kPatchRun8 ? 3 : 0;
}

// Decodes the command that starts with header[0, held) (held >= 1), with
// bodyLeft bytes of the body from its start. False when its opcode is none of
// the table's or the body ends before the command does. The literal need not
// be held: only the header is read.
bool ReadCommand(const unsigned char* header, size_t held, uint64_t bodyLeft, Command* command) {
    size_t headerLength = HeaderLength(header[0]);
    if (headerLength == 0 || bodyLeft < headerLength || held < headerLength) {
        return false;
    }
    command->block = header[0] == kPatchBlock;
    command->length = headerLength;
    if (command->block) {
        ReadLittleEndian32(header, held, 1, &command->copyOffset);
        ReadLittleEndian32(header, held, 5, &command->copyLength);
        ReadLittleEndian32(header, held, 9, &command->literalLength);
        ReadLittleEndian32(header, held, 13, &command->next);
        if (command->literalLength > bodyLeft - headerLength) {
            return false;
        }
        command->length += command->literalLength;
        return true;
    }
    if (header[0] & kPatchShortRun) {
        command->n = header[0] & 0x7F;
    } else if (header[0] == kPatchRun32) {
        ReadLittleEndian32(header, held, 1, &command->n);
    } else if (header[0] == kPatchRun16) {
        ReadLittleEndian16(header, held, 1, &command->n);
    } else {
        command->n = header[1];
    }
    command->substitute = header[headerLength - 1];
    return true;
}

// The in-memory source of RunPatch.
struct MemorySource {
    const unsigned char* old;
    const unsigned char* body;
    size_t bodySize;
    size_t at; // the next body byte handed over
};

const unsigned char* NextMemoryBody(void* context, size_t want, size_t* got) {
    MemorySource* source = static_cast<MemorySource*>(context);
    size_t left = source->bodySize - source->at;
    *got = want < left ? want : left;
    const unsigned char* bytes = source->body + source->at;
    source->at += *got;
    return *got > 0 ? bytes : nullptr;
}

PatchStatus CopyMemoryOld(void* context, uint64_t offset, uint32_t length, PatchSink sink,
                          void* sinkContext) {
    const MemorySource* source = static_cast<const MemorySource*>(context);
    return sink(sinkContext, source->old + offset, length) ? kPatchOk : kPatchWriteFailed;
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
    MemorySource memory = {old, body, bodySize, 0};
    PatchSource source = {&memory, bodySize, oldSize, NextMemoryBody, CopyMemoryOld};
    return RunPatchFrom(source, sink, context);
}

PatchStatus RunPatchFrom(const PatchSource& source, PatchSink sink, void* context) {
    uint64_t cursor = 0;
    for (uint64_t at = 0; at < source.bodySize;) {
        // The header is gathered whole, however the source hands it over.
        unsigned char header[kPatchBlockHeaderSize];
        size_t got = 0;
        const unsigned char* bytes = source.nextBody(source.context, 1, &got);
        if (!bytes) {
            return kPatchReadFailed;
        }
        header[0] = bytes[0];
        size_t headerLength = HeaderLength(header[0]);
        uint64_t bodyLeft = source.bodySize - at;
        if (headerLength == 0 || bodyLeft < headerLength) {
            return kPatchMalformed;
        }
        for (size_t held = 1; held < headerLength; held += got) {
            if (!(bytes = source.nextBody(source.context, headerLength - held, &got))) {
                return kPatchReadFailed;
            }
            memcpy(header + held, bytes, got);
        }
        Command command = {};
        if (!ReadCommand(header, headerLength, bodyLeft, &command) ||
            OldBytesEnd(command, cursor) > source.oldSize) {
            return kPatchMalformed;
        }
        PatchStatus status = kPatchOk;
        if (command.block) {
            if (command.copyLength != 0 &&
                (status = source.copyOld(source.context, command.copyOffset, command.copyLength,
                                         sink, context)) != kPatchOk) {
                return status;
            }
            for (uint32_t left = command.literalLength; left > 0;
                 left -= static_cast<uint32_t>(got)) {
                if (!(bytes = source.nextBody(source.context, left, &got))) {
                    return kPatchReadFailed;
                }
                if (!sink(context, bytes, got)) {
                    return kPatchWriteFailed;
                }
            }
        } else {
            if (command.n != 0 && (status = source.copyOld(source.context, cursor, command.n, sink,
                                                           context)) != kPatchOk) {
                return status;
            }
            if (!sink(context, &command.substitute, 1)) {
                return kPatchWriteFailed;
            }
        }
        cursor = CursorAfter(command, cursor);
        at += command.length;
    }
    return kPatchOk;
}

PatchBodyCheck CheckPatchBody(const unsigned char* body, size_t bodySize) {
    PatchBodyCheck check = {kPatchOk, 0, 0};
    uint64_t cursor = 0;
    Command command = {};
    for (size_t at = 0; at < bodySize; at += static_cast<size_t>(command.length)) {
        if (!ReadCommand(body + at, bodySize - at, bodySize - at, &command)) {
            check.status = kPatchMalformed;
            check.failedAt = at;
            return check;
        }
        uint64_t end = OldBytesEnd(command, cursor);
        if (end > check.oldSizeNeeded) {
            check.oldSizeNeeded = end;
        }
        cursor = CursorAfter(command, cursor);
    }
    return check;
}
