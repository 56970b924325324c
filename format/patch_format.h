// The binary patch: how a new file is rebuilt from the installed (old) file.
//
// A patch file is a body of commands followed by a 4-byte trailer:
//
//   | offset   | size     | field                                              |
//   |----------|----------|----------------------------------------------------|
//   | 0        | size - 4 | body: commands, one after the other                 |
//   | size - 4 | 4        | byte sum of the new file, 32-bit little-endian       |
//
// The commands work against a cursor into the old file that starts at 0. Each
// begins with an opcode byte; numbers are little-endian:
//
//   | opcode    | operands                                        | length     |
//   |-----------|-------------------------------------------------|------------|
//   | 0x00      | copy offset u32, copy length u32, literal length | 17 + lit.  |
//   |           | u32, next position u32, then the literal bytes   |            |
//   | 0x80-0xFF | substitute byte                                  | 2          |
//   | 0x01      | n u32, substitute byte                           | 6          |
//   | 0x02      | n u16, substitute byte                           | 4          |
//   | 0x04      | n u8, substitute byte                            | 3          |
//
// Block (0x00): append copy length bytes of the old file from copy offset, then
// the literal bytes, then set the cursor to next position (absolute: it may go
// back). Run (the others, n = opcode & 0x7F for 0x80-0xFF): append n bytes of
// the old file from the cursor, then the substitute byte in place of the old
// byte after them; the cursor moves past both (n + 1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/format.h"

const size_t kPatchTrailerSize = 4;
const unsigned char kPatchBlock = 0x00;
const unsigned char kPatchRun32 = 0x01;
const unsigned char kPatchRun16 = 0x02;
const unsigned char kPatchRun8 = 0x04;
const unsigned char kPatchShortRun = 0x80; // | n, n from 0 to 127
const size_t kPatchBlockHeaderSize = 17;

// RunPatch's results. ApplyPatch, above it, turns every failure into the
// updater's -1 (its callers expect 0 or -1).
enum PatchStatus {
    kPatchOk = 0,
    kPatchWriteFailed = -1, // the sink refused bytes
    kPatchMalformed = -2,   // a command past the end of the body, a copy or run that
                            // would read past the end of the old file, or an
                            // unknown opcode (a run of 0 reads no old byte)
    kPatchReadFailed = -3,  // a source could not hand over the body's or the old
                            // file's bytes (RunPatchFrom only)
};

// Receives the new file's bytes in order; returns false to stop the run.
typedef bool (*PatchSink)(void* context, const unsigned char* bytes, size_t size);

// Runs the body's commands over the old file's bytes, handing every piece of
// the new file to sink in order. Reads nothing outside old[0, oldSize) and
// body[0, bodySize), whatever they hold.
PatchStatus RunPatch(const unsigned char* old, size_t oldSize, const unsigned char* body,
                     size_t bodySize, PatchSink sink, void* context);

// Where RunPatchFrom takes the body and the old file from: files too large to
// be held whole are read piece by piece through it.
struct PatchSource {
    void* context;
    uint64_t bodySize;
    uint64_t oldSize;
    // The next bytes of the body, in order: up to want (> 0) of them, *got how
    // many (at least 1 unless it fails). They stay valid until the next call.
    // Null when they cannot be read.
    const unsigned char* (*nextBody)(void* context, size_t want, size_t* got);
    // The old file's bytes from offset (inside it) on: at least 1 of them, *held
    // how many (any number, want or fewer or more); want is how many the run
    // needs, a hint for how much to read. They stay valid until the next call.
    // Null when they cannot be read. RunPatchFrom asks only for offsets inside
    // the old file.
    const unsigned char* (*viewOld)(void* context, uint64_t offset, uint32_t want, size_t* held);
};

// RunPatch over a source: the same commands, the same checks in the same order
// (a command is refused before any of its bytes reach the sink, and every byte
// of the commands before it has reached it), the same results, plus
// kPatchReadFailed. Small pieces are gathered before they reach the sink, so
// it sees few, large calls whatever the commands.
PatchStatus RunPatchFrom(const PatchSource& source, PatchSink sink, void* context);

// True for the first byte of a command of the table above.
bool IsPatchOpcode(unsigned char opcode);

// What a body asks of the old file, found by walking its commands without one.
struct PatchBodyCheck {
    // kPatchMalformed when a command has an opcode outside the table or is cut
    // short by the end of the body: RunPatch then fails whatever the old file.
    PatchStatus status;
    size_t failedAt; // where that command starts (kPatchMalformed only)
    // The least old file size the commands read within; RunPatch succeeds
    // (with a sink that takes everything) exactly when the status is kPatchOk
    // and the old file has at least this many bytes. Runs move the cursor on
    // without bound, so this may be more than any file holds.
    uint64_t oldSizeNeeded;
};

// Reads nothing outside body[0, bodySize), whatever it holds.
PatchBodyCheck CheckPatchBody(const unsigned char* body, size_t bodySize);

// The new file's byte sum from the trailer of a whole patch (or of its last
// kPatchTrailerSize bytes); false when size is below kPatchTrailerSize.
bool ReadPatchChecksum(const unsigned char* patch, size_t size, uint32_t* checksum);

// The size of the file the body makes, whatever the old file: the sum of its
// commands' output, found by walking them without one (so the updater can
// tell a target that already holds a patch's result). kPatchMalformed (and
// *newSize untouched) for a body RunPatch would refuse whatever the old file;
// the source's viewOld is never called. Reads nothing outside body[0, bodySize).
PatchStatus PatchNewSize(const unsigned char* body, size_t bodySize, uint64_t* newSize);
PatchStatus PatchNewSizeFrom(const PatchSource& source, uint64_t* newSize);
