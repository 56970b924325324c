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
    size_t oldSize;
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

const unsigned char* ViewMemoryOld(void* context, uint64_t offset, uint32_t, size_t* held) {
    const MemorySource* source = static_cast<const MemorySource*>(context);
    *held = source->oldSize - static_cast<size_t>(offset);
    return source->old + offset;
}

// Small pieces of the new file (a run's old bytes and its substitute, short
// literals) are gathered here and handed to the sink together: on a patch of
// short runs a call to the sink per piece costs more than the bytes.
const size_t kStageSize = 8192;
// Pieces this long go to the sink as they are, after what was gathered.
const size_t kDirectPiece = 1024;
// A piece this short is copied as one fixed-size copy where the bytes after it
// can be read too; so are a short run's old bytes, up to kRunCopy of them. The
// stage keeps room for the longest such copy past its end.
const size_t kShortCopy = 16;
const size_t kRunCopy = 128;

struct Stage {
    PatchSink sink;
    void* context;
    size_t used;
    unsigned char bytes[kStageSize + kRunCopy];
};

bool Flush(Stage* stage) {
    bool ok = stage->used == 0 || stage->sink(stage->context, stage->bytes, stage->used);
    stage->used = 0;
    return ok;
}

// Hands bytes[0, size) on; bytes[0, readable) may be read (readable >= size).
bool Append(Stage* stage, const unsigned char* bytes, size_t size, size_t readable) {
    if (size >= kDirectPiece) {
        return Flush(stage) && stage->sink(stage->context, bytes, size);
    }
    if (stage->used + size > kStageSize && !Flush(stage)) {
        return false;
    }
    if (size <= kShortCopy && readable >= kShortCopy) {
        memcpy(stage->bytes + stage->used, bytes, kShortCopy); // one fixed-size move
    } else {
        memcpy(stage->bytes + stage->used, bytes, size);
    }
    stage->used += size;
    return true;
}

// A failure ends the run after the bytes of the commands before it reach the
// sink, as if nothing had been gathered.
PatchStatus Fail(Stage* stage, PatchStatus status) {
    return Flush(stage) ? status : kPatchWriteFailed;
}

// The body as the source hands it over: held bytes from bytes on are read and
// not yet used.
struct BodyReader {
    const PatchSource* source;
    uint64_t asked; // of the body, handed over by the source so far
    const unsigned char* bytes;
    size_t held;
};

// Up to want (> 0) of the body's next bytes, *got how many; null when the
// source cannot hand them over. Asks the source for all it holds.
const unsigned char* TakeBody(BodyReader* reader, size_t want, size_t* got) {
    if (reader->held == 0) {
        uint64_t left = reader->source->bodySize - reader->asked;
        size_t ask = left < (1u << 30) ? static_cast<size_t>(left) : (1u << 30);
        reader->bytes = ask == 0
                            ? nullptr
                            : reader->source->nextBody(reader->source->context, ask, &reader->held);
        if (!reader->bytes || reader->held == 0 || reader->held > ask) {
            reader->held = 0;
            return nullptr;
        }
        reader->asked += reader->held;
    }
    *got = want < reader->held ? want : reader->held;
    const unsigned char* bytes = reader->bytes;
    reader->bytes += *got;
    reader->held -= *got;
    return bytes;
}

// The next command, its header read where the source holds it whole, else
// gathered; bodyLeft is what the body holds from it on.
PatchStatus TakeCommand(BodyReader* reader, uint64_t bodyLeft, Command* command) {
    size_t got = 0;
    const unsigned char* bytes = TakeBody(reader, 1, &got);
    if (!bytes) {
        return kPatchReadFailed;
    }
    size_t headerLength = HeaderLength(bytes[0]);
    if (headerLength == 0 || bodyLeft < headerLength) {
        return kPatchMalformed;
    }
    unsigned char gathered[kPatchBlockHeaderSize];
    const unsigned char* header = bytes;
    if (reader->held >= headerLength - 1) {
        reader->bytes += headerLength - 1;
        reader->held -= headerLength - 1;
    } else {
        gathered[0] = bytes[0];
        for (size_t held = 1; held < headerLength; held += got) {
            if (!(bytes = TakeBody(reader, headerLength - held, &got))) {
                return kPatchReadFailed;
            }
            memcpy(gathered + held, bytes, got);
        }
        header = gathered;
    }
    return ReadCommand(header, headerLength, bodyLeft, command) ? kPatchOk : kPatchMalformed;
}

// The last view of the old file the source gave: it stays valid until the
// next call, so runs that read on inside it need no call.
struct OldView {
    const PatchSource* source;
    const unsigned char* bytes; // old[start, start + held)
    uint64_t start;
    size_t held;
};

// Hands old[offset, offset + length) (inside the old file) to the stage.
PatchStatus AppendOld(OldView* view, Stage* stage, uint64_t offset, uint32_t length) {
    while (length > 0) {
        if (offset < view->start || offset - view->start >= view->held) {
            size_t held = 0;
            const unsigned char* bytes =
                view->source->viewOld(view->source->context, offset, length, &held);
            if (!bytes || held == 0) {
                view->held = 0;
                return kPatchReadFailed;
            }
            view->bytes = bytes;
            view->start = offset;
            view->held = held;
        }
        size_t inside = static_cast<size_t>(offset - view->start);
        size_t readable = view->held - inside;
        uint32_t piece = readable < length ? static_cast<uint32_t>(readable) : length;
        if (!Append(stage, view->bytes + inside, piece, readable)) {
            return kPatchWriteFailed;
        }
        offset += piece;
        length -= piece;
    }
    return kPatchOk;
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
    MemorySource memory = {old, oldSize, body, bodySize, 0};
    PatchSource source = {&memory, bodySize, oldSize, NextMemoryBody, ViewMemoryOld};
    return RunPatchFrom(source, sink, context);
}

PatchStatus RunPatchFrom(const PatchSource& source, PatchSink sink, void* context) {
    Stage stage;
    stage.sink = sink;
    stage.context = context;
    stage.used = 0;
    BodyReader reader = {&source, 0, nullptr, 0};
    OldView view = {&source, nullptr, 0, 0};
    uint64_t cursor = 0;
    for (uint64_t at = 0; at < source.bodySize;) {
        // A short run held whole, whose old bytes lie in the view with room to
        // spare and fit the stage (the common command of an executable's
        // patch): the same checks as below, without the calls.
        if (reader.held >= 2 && (reader.bytes[0] & kPatchShortRun) != 0 &&
            stage.used < kStageSize) {
            uint32_t n = reader.bytes[0] & 0x7F;
            if (n != 0 && cursor + n > source.oldSize) {
                return Fail(&stage, kPatchMalformed);
            }
            size_t copy = n < kShortCopy ? kShortCopy : kRunCopy;
            if (cursor >= view.start && cursor - view.start < view.held &&
                view.held - static_cast<size_t>(cursor - view.start) >= copy) {
                const unsigned char* from = view.bytes + static_cast<size_t>(cursor - view.start);
                if (copy == kShortCopy) {
                    memcpy(stage.bytes + stage.used, from, kShortCopy);
                } else {
                    memcpy(stage.bytes + stage.used, from, kRunCopy);
                }
                stage.bytes[stage.used + n] = reader.bytes[1];
                stage.used += n + 1;
                reader.bytes += 2;
                reader.held -= 2;
                cursor += n + 1;
                at += 2;
                continue;
            }
        }
        Command command = {};
        PatchStatus status = TakeCommand(&reader, source.bodySize - at, &command);
        if (status == kPatchOk && OldBytesEnd(command, cursor) > source.oldSize) {
            status = kPatchMalformed;
        }
        if (status != kPatchOk) {
            return Fail(&stage, status);
        }
        if (command.block) {
            if (command.copyLength != 0 && (status = AppendOld(&view, &stage, command.copyOffset,
                                                               command.copyLength)) != kPatchOk) {
                return Fail(&stage, status);
            }
            size_t got = 0;
            for (uint32_t left = command.literalLength; left > 0;
                 left -= static_cast<uint32_t>(got)) {
                const unsigned char* bytes = TakeBody(&reader, left, &got);
                if (!bytes) {
                    return Fail(&stage, kPatchReadFailed);
                }
                if (!Append(&stage, bytes, got, got + reader.held)) {
                    return kPatchWriteFailed;
                }
            }
        } else {
            if (command.n != 0 &&
                (status = AppendOld(&view, &stage, cursor, command.n)) != kPatchOk) {
                return Fail(&stage, status);
            }
            if (!Append(&stage, &command.substitute, 1, 1)) {
                return kPatchWriteFailed;
            }
        }
        cursor = CursorAfter(command, cursor);
        at += command.length;
    }
    return Flush(&stage) ? kPatchOk : kPatchWriteFailed;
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

PatchStatus PatchNewSizeFrom(const PatchSource& source, uint64_t* newSize) {
    BodyReader reader = {&source, 0, nullptr, 0};
    uint64_t made = 0;
    for (uint64_t at = 0; at < source.bodySize;) {
        Command command = {};
        PatchStatus status = TakeCommand(&reader, source.bodySize - at, &command);
        if (status != kPatchOk) {
            return status;
        }
        if (command.block) {
            made += static_cast<uint64_t>(command.copyLength) + command.literalLength;
            size_t got = 0;
            for (uint32_t left = command.literalLength; left > 0;
                 left -= static_cast<uint32_t>(got)) {
                if (!TakeBody(&reader, left, &got)) {
                    return kPatchReadFailed;
                }
            }
        } else {
            made += static_cast<uint64_t>(command.n) + 1;
        }
        at += command.length;
    }
    *newSize = made;
    return kPatchOk;
}

PatchStatus PatchNewSize(const unsigned char* body, size_t bodySize, uint64_t* newSize) {
    MemorySource memory = {nullptr, 0, body, bodySize, 0};
    PatchSource source = {&memory, bodySize, 0, NextMemoryBody, ViewMemoryOld};
    return PatchNewSizeFrom(source, newSize);
}
