#include "apply/patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file_fingerprint.h"
#include "core/limits.h"
#include "core/messages.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/waiting_files.h"
#include "format/fingerprint.h"
#include "format/patch_format.h"

namespace {

// The new file is written through this buffer: a run of one byte is a write
// to the buffer, not to the disk.
const uint32_t kWriteBufferSize = 1 << 16;

struct BufferedWriter {
    FileRecord* file;
    unsigned char* buffer;
    uint32_t used;
    FingerprintState* fingerprint; // of every byte handed to the writer
};

bool FlushWriter(BufferedWriter* writer) {
    bool ok = writer->used == 0 || FileRecordWrite(writer->file, writer->buffer, writer->used);
    writer->used = 0;
    return ok;
}

bool WriteToFile(void* context, const unsigned char* bytes, size_t size) {
    BufferedWriter* writer = static_cast<BufferedWriter*>(context);
    FingerprintAdd(writer->fingerprint, bytes, size);
    if (size >= kWriteBufferSize) {
        return FlushWriter(writer) &&
               FileRecordWrite(writer->file, bytes, static_cast<uint32_t>(size));
    }
    if (writer->used + size > kWriteBufferSize && !FlushWriter(writer)) {
        return false;
    }
    memcpy(writer->buffer + writer->used, bytes, size);
    writer->used += static_cast<uint32_t>(size);
    return true;
}

// What RunPatchFrom reads through: the patch body in pieces, and the old file
// through a window, so neither is ever held whole (a content file may be
// larger than a 32-bit process can hold).
struct FileSource {
    FileRecord* patch;
    unsigned char* body; // body[bodyAt, bodyHeld) is read and not yet handed over
    uint32_t bodyCapacity, bodyAt, bodyHeld;
    uint64_t bodyUnread; // of the body, still in the file
    FileRecord* old;
    uint64_t oldSize;
    unsigned char* window; // old[windowStart, windowStart + windowHeld)
    uint32_t windowCapacity, windowHeld;
    uint64_t windowStart;
    uint64_t oldPosition; // the old file's position: where the window's read ended
};

// A copy that jumps reads at least this much: a copy that jumps about reads
// little it does not use, and the next one often starts in what was read.
const uint32_t kLeastJumpRead = 1 << 16;

const unsigned char* NextBody(void* context, size_t want, size_t* got) {
    FileSource* source = static_cast<FileSource*>(context);
    if (source->bodyAt == source->bodyHeld) {
        uint32_t piece = source->bodyUnread < source->bodyCapacity
                             ? static_cast<uint32_t>(source->bodyUnread)
                             : source->bodyCapacity;
        if (piece == 0 || !FileRecordRead(source->patch, source->body, piece)) {
            return nullptr;
        }
        source->bodyUnread -= piece;
        source->bodyAt = 0;
        source->bodyHeld = piece;
    }
    uint32_t held = source->bodyHeld - source->bodyAt;
    *got = want < held ? want : held;
    const unsigned char* bytes = source->body + source->bodyAt;
    source->bodyAt += static_cast<uint32_t>(*got);
    return bytes;
}

// Reads the window from offset (inside the old file) on: a whole window when
// the read goes on where the last one ended, else what the copy needs.
bool FillWindow(FileSource* source, uint64_t offset, uint32_t needed) {
    uint32_t piece = source->windowCapacity;
    if (offset != source->oldPosition && needed < piece) {
        piece = needed > kLeastJumpRead ? needed : kLeastJumpRead;
        piece = piece < source->windowCapacity ? piece : source->windowCapacity;
    }
    if (source->oldSize - offset < piece) {
        piece = static_cast<uint32_t>(source->oldSize - offset);
    }
    source->windowHeld = 0;
    if ((offset != source->oldPosition &&
         !OsFileSeek(source->old->handle, static_cast<uint32_t>(offset))) ||
        !FileRecordRead(source->old, source->window, piece)) {
        source->oldPosition = ~0ull; // unknown: the next read seeks
        return false;
    }
    source->windowStart = offset;
    source->windowHeld = piece;
    source->oldPosition = offset + piece;
    return true;
}

const unsigned char* ViewOld(void* context, uint64_t offset, uint32_t want, size_t* held) {
    FileSource* source = static_cast<FileSource*>(context);
    if ((offset < source->windowStart || offset >= source->windowStart + source->windowHeld) &&
        !FillWindow(source, offset, want)) {
        return nullptr;
    }
    uint32_t inside = static_cast<uint32_t>(offset - source->windowStart);
    *held = source->windowHeld - inside;
    return source->window + inside;
}

// The patch's stored byte sum and its body's size; the patch is left at its start.
bool ReadTrailer(FileRecord* patch, uint32_t* stored, uint64_t* bodySize) {
    uint32_t size = FileRecordSize(patch);
    unsigned char trailer[kPatchTrailerSize];
    if (size != 0xFFFFFFFFu && size < kPatchTrailerSize) {
        OsSetLastError(0); // a patch too short to be one: no error of the system's
        return false;
    }
    if (size == 0xFFFFFFFFu ||
        !OsFileSeek(patch->handle, size - static_cast<uint32_t>(kPatchTrailerSize)) ||
        !FileRecordRead(patch, trailer, sizeof trailer) || !OsFileSeek(patch->handle, 0)) {
        return false;
    }
    *bodySize = size - kPatchTrailerSize;
    return ReadPatchChecksum(trailer, sizeof trailer, stored);
}

// Runs the patch into the new file, through the write buffer. The file is not
// flushed: the apply flushes it before it renames it over the installed file.
bool WriteNewFile(FileRecord* newFile, FileSource* source, FingerprintState* fingerprint) {
    unsigned char* buffer = static_cast<unsigned char*>(malloc(kWriteBufferSize));
    bool ok = false;
    if (buffer && FileRecordOpen(newFile, kFileRecordWrite)) {
        BufferedWriter writer = {newFile, buffer, 0, fingerprint};
        PatchSource patch = {source, source->bodyUnread, source->oldSize, NextBody, ViewOld};
        PatchStatus status = RunPatchFrom(patch, WriteToFile, &writer);
        if (status == kPatchMalformed) {
            // The patch is at fault, not the system: no error of its to report
            // (a successful create may have left "already exists" behind).
            OsSetLastError(0);
        }
        ok = status == kPatchOk && FlushWriter(&writer);
        FileRecordClose(newFile);
    }
    free(buffer);
    return ok;
}

// Writes the new file from the old one and the patch; *stored is the byte sum
// the patch's trailer gives for it.
bool Rebuild(FileRecord* oldFile, FileRecord* patch, FileRecord* newFile,
             const PatchBuffers& buffers, uint32_t* stored, FingerprintState* fingerprint) {
    FileSource source = {};
    source.patch = patch;
    source.old = oldFile;
    bool ok = false;
    if (FileRecordOpen(oldFile, kFileRecordRead) && FileRecordOpen(patch, kFileRecordRead) &&
        ReadTrailer(patch, stored, &source.bodyUnread) &&
        (source.oldSize = FileRecordSize(oldFile)) != 0xFFFFFFFFu) {
        // A small file needs no more window than itself.
        source.windowCapacity = source.oldSize < buffers.oldWindow
                                    ? static_cast<uint32_t>(source.oldSize)
                                    : buffers.oldWindow;
        source.bodyCapacity = buffers.body;
        source.window = static_cast<unsigned char*>(malloc(source.windowCapacity + 1u));
        source.body = static_cast<unsigned char*>(malloc(source.bodyCapacity));
        ok = source.window && source.body && source.bodyCapacity > 0 &&
             WriteNewFile(newFile, &source, fingerprint);
    }
    free(source.body);
    free(source.window);
    FileRecordClose(patch);
    FileRecordClose(oldFile);
    return ok;
}

} // namespace

void LogFailedPatch(const char* newPath) {
    char temp[kPathSize], path[kPathSize];
    uint32_t length = OsTempPath(temp, sizeof temp);
    if (length == 0 || length >= sizeof temp || !JoinPath(path, sizeof path, temp, kPatchLogName)) {
        return;
    }
    OsFile log = OsFileOpenAppend(path);
    if (log == kOsNoFile) {
        return;
    }
    char line[kPathSize + 64];
    snprintf(line, sizeof line, "Error Patching File: %s\r\n", newPath);
    uint32_t written = 0;
    OsFileWrite(log, line, static_cast<uint32_t>(strlen(line)), &written);
    OsFileClose(log);
}

void FileRecordInit(FileRecord* record, const char* path, FileWaits* waits) {
    size_t length = strlen(path);
    if (length >= sizeof record->path) {
        length = 0;
    }
    memcpy(record->path, path, length);
    record->path[length] = 0;
    record->handle = kOsNoFile;
    record->waits = waits;
}

bool FileRecordOpen(FileRecord* record, int mode) {
    record->handle = kOsNoFile;
    if (record->path[0] == 0) {
        return false;
    }
    if (mode == kFileRecordRead) {
        record->handle = OpenReadWaiting(record->waits, record->path);
    } else if (mode == kFileRecordWrite) {
        record->handle = CreateWaiting(record->waits, record->path);
    }
    return record->handle != kOsNoFile;
}

uint32_t FileRecordSize(FileRecord* record) {
    return OsFileSize(record->handle);
}

bool FileRecordWrite(FileRecord* record, const void* bytes, uint32_t n) {
    uint32_t written = 0;
    return OsFileWrite(record->handle, bytes, n, &written) && written == n;
}

bool FileRecordRead(FileRecord* record, void* buffer, uint32_t n) {
    uint32_t got = 0;
    return OsFileRead(record->handle, buffer, n, &got) && got == n;
}

void FileRecordClose(FileRecord* record) {
    if (record->handle != kOsNoFile) {
        OsFileClose(record->handle);
        record->handle = kOsNoFile;
    }
}

bool RebuildWithPatch(FileWaits* waits, const char* patchPath, const char* oldPath,
                      const char* newPath, Fingerprint* rebuilt, PatchFailure* failure,
                      const PatchBuffers& buffers) {
    FileRecord patch, oldFile, newFile;
    FileRecordInit(&patch, patchPath, waits);
    FileRecordInit(&oldFile, oldPath, waits);
    FileRecordInit(&newFile, newPath, waits);
    FingerprintState fingerprint;
    FingerprintStart(&fingerprint);
    uint32_t stored = 0;
    if (!Rebuild(&oldFile, &patch, &newFile, buffers, &stored, &fingerprint)) {
        FingerprintEnd(&fingerprint); // frees the system's hash
        *failure = kPatchFailureFiles;
        return false;
    }
    // The byte sum is the fingerprint's, taken of the bytes as they were
    // written: the file is not read back.
    Fingerprint made = FingerprintEnd(&fingerprint);
    if (made.sum != stored) {
        *failure = kPatchFailureChecksum;
        return false;
    }
    if (rebuilt) {
        *rebuilt = made;
    }
    *failure = kPatchFailureNone;
    return true;
}

void ReportPatchFailure(PatchFailure failure, const char* newPath) {
    if (failure == kPatchFailureFiles) {
        ShowStringMessage(kStringUnknownError, kOsBoxOk);
    } else if (failure == kPatchFailureChecksum) {
        ShowStringMessage(kStringChecksumError, kOsBoxOk);
        LogFailedPatch(newPath);
    }
}

bool ApplyPatch(FileWaits* waits, const char* patchPath, const char* oldPath, const char* newPath,
                Fingerprint* rebuilt, const PatchBuffers& buffers) {
    PatchFailure failure = kPatchFailureNone;
    if (RebuildWithPatch(waits, patchPath, oldPath, newPath, rebuilt, &failure, buffers)) {
        return true;
    }
    ReportPatchFailure(failure, newPath);
    return false;
}

bool ReadPatchResult(FileWaits* waits, const char* patchPath, uint64_t* newSize,
                     uint32_t* trailerSum, const PatchBuffers& buffers) {
    FileRecord patch;
    FileRecordInit(&patch, patchPath, waits);
    FileSource source = {};
    source.patch = &patch;
    source.bodyCapacity = buffers.body;
    source.body = static_cast<unsigned char*>(malloc(source.bodyCapacity));
    bool walked = false;
    if (source.body && source.bodyCapacity > 0 && FileRecordOpen(&patch, kFileRecordRead) &&
        ReadTrailer(&patch, trailerSum, &source.bodyUnread)) {
        PatchSource walk = {&source, source.bodyUnread, 0, NextBody, ViewOld};
        walked = PatchNewSizeFrom(walk, newSize) == kPatchOk;
    }
    FileRecordClose(&patch);
    free(source.body);
    return walked;
}
