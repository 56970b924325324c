#include "apply/patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/limits.h"
#include "core/messages.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/waiting_files.h"
#include "format/byte_sum.h"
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

// Reads a whole file into a new buffer of its size plus one byte.
unsigned char* ReadWholeRecord(FileRecord* record, uint32_t* size) {
    if (!FileRecordOpen(record, kFileRecordRead)) {
        return nullptr;
    }
    *size = FileRecordSize(record);
    unsigned char* bytes =
        *size == 0xFFFFFFFFu ? nullptr : static_cast<unsigned char*>(malloc(*size + 1u));
    if (bytes && !FileRecordRead(record, bytes, *size)) {
        free(bytes);
        bytes = nullptr;
    }
    FileRecordClose(record);
    return bytes;
}

// Reads the patch body (all but the 4-byte trailer) into a new buffer.
unsigned char* ReadPatchBody(FileRecord* patch, uint32_t* bodySize) {
    if (!FileRecordOpen(patch, kFileRecordRead)) {
        return nullptr;
    }
    uint32_t size = FileRecordSize(patch);
    unsigned char* body = nullptr;
    if (size != 0xFFFFFFFFu && size >= kPatchTrailerSize) {
        *bodySize = size - static_cast<uint32_t>(kPatchTrailerSize);
        body = static_cast<unsigned char*>(malloc(*bodySize + 1u));
        if (body && !FileRecordRead(patch, body, *bodySize)) {
            free(body);
            body = nullptr;
        }
    }
    FileRecordClose(patch);
    return body;
}

// Runs the patch into the new file, through the write buffer. The file is
// flushed before it is closed: it is about to be renamed over the installed
// file, and on Windows a write-through rename does not flush data written
// earlier, so after a power loss the installed name could hold a hole.
bool WriteNewFile(FileRecord* newFile, const unsigned char* old, uint32_t oldSize,
                  const unsigned char* body, uint32_t bodySize, FingerprintState* fingerprint) {
    unsigned char* buffer = static_cast<unsigned char*>(malloc(kWriteBufferSize));
    bool ok = false;
    if (buffer && FileRecordOpen(newFile, kFileRecordWrite)) {
        BufferedWriter writer = {newFile, buffer, 0, fingerprint};
        ok = RunPatch(old, oldSize, body, bodySize, WriteToFile, &writer) == kPatchOk &&
             FlushWriter(&writer) && OsFileFlush(newFile->handle);
        FileRecordClose(newFile);
    }
    free(buffer);
    return ok;
}

// Writes the new file from the old one and the patch body.
bool Rebuild(FileRecord* oldFile, FileRecord* patch, FileRecord* newFile,
             FingerprintState* fingerprint) {
    uint32_t oldSize = 0, bodySize = 0;
    unsigned char* old = ReadWholeRecord(oldFile, &oldSize);
    unsigned char* body = old ? ReadPatchBody(patch, &bodySize) : nullptr;
    bool ok = body && WriteNewFile(newFile, old, oldSize, body, bodySize, fingerprint);
    free(body);
    free(old);
    return ok;
}

// The byte sum of a file, read back piece by piece; false when it can't be read.
bool SumFile(FileRecord* record, uint32_t* sum) {
    if (!FileRecordOpen(record, kFileRecordRead)) {
        return false;
    }
    uint32_t left = FileRecordSize(record);
    unsigned char* buffer = static_cast<unsigned char*>(malloc(kWriteBufferSize));
    bool ok = buffer && left != 0xFFFFFFFFu;
    *sum = 0;
    while (ok && left > 0) {
        uint32_t piece = left < kWriteBufferSize ? left : kWriteBufferSize;
        ok = FileRecordRead(record, buffer, piece);
        *sum = ByteSumAdd(*sum, buffer, piece);
        left -= piece;
    }
    free(buffer);
    FileRecordClose(record);
    return ok;
}

bool StoredChecksum(FileRecord* patch, uint32_t* stored) {
    if (!FileRecordOpen(patch, kFileRecordRead)) {
        return false;
    }
    uint32_t size = FileRecordSize(patch);
    unsigned char trailer[kPatchTrailerSize];
    bool ok = size != 0xFFFFFFFFu && size >= kPatchTrailerSize &&
              OsFileSeek(patch->handle, size - static_cast<uint32_t>(kPatchTrailerSize)) &&
              FileRecordRead(patch, trailer, sizeof trailer);
    FileRecordClose(patch);
    return ok && ReadPatchChecksum(trailer, sizeof trailer, stored);
}

void LogFailedPatch(const char* newPath) {
    char temp[kPathSize], path[kPathSize];
    uint32_t length = OsTempPath(temp, sizeof temp);
    if (length == 0 || length >= sizeof temp || !JoinPath(path, sizeof path, temp, kPatchLogName)) {
        return;
    }
    OsFile log = OsFileOpenWrite(path);
    if (log == kOsNoFile) {
        return;
    }
    char line[kPathSize + 64];
    snprintf(line, sizeof line, "Error Patching File: %s\r\n", newPath);
    uint32_t written = 0;
    if (OsFileSeekEnd(log)) {
        OsFileWrite(log, line, static_cast<uint32_t>(strlen(line)), &written);
    }
    OsFileClose(log);
}

} // namespace

void FileRecordInit(FileRecord* record, const char* path) {
    size_t length = strlen(path);
    if (length >= sizeof record->path) {
        length = 0;
    }
    memcpy(record->path, path, length);
    record->path[length] = 0;
    record->handle = kOsNoFile;
}

bool FileRecordOpen(FileRecord* record, int mode) {
    record->handle = kOsNoFile;
    if (record->path[0] == 0) {
        return false;
    }
    if (mode == kFileRecordRead) {
        record->handle = OpenReadWaiting(record->path);
    } else if (mode == kFileRecordWrite) {
        record->handle = CreateWaiting(record->path);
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

bool ApplyPatch(const char* patchPath, const char* oldPath, const char* newPath,
                Fingerprint* rebuilt) {
    FileRecord patch, oldFile, newFile;
    FileRecordInit(&patch, patchPath);
    FileRecordInit(&oldFile, oldPath);
    FileRecordInit(&newFile, newPath);
    FingerprintState fingerprint;
    FingerprintStart(&fingerprint);
    uint32_t sum = 0, stored = 0;
    if (!Rebuild(&oldFile, &patch, &newFile, &fingerprint) || !SumFile(&newFile, &sum) ||
        !StoredChecksum(&patch, &stored)) {
        ShowStringMessage(kStringUnknownError, kOsBoxOk);
        return false;
    }
    if (sum != stored) {
        ShowStringMessage(kStringChecksumError, kOsBoxOk);
        LogFailedPatch(newPath);
        return false;
    }
    if (rebuilt) {
        *rebuilt = FingerprintEnd(&fingerprint);
    }
    return true;
}
