// Rebuilding an installed file from a binary patch (see patch_format.h).
#pragma once

#include <cstdint>

#include "apply/apply.h"
#include "core/waiting_files.h"
#include "format/fingerprint.h"
#include "platform/platform.h"

// One file the patcher works on.
struct FileRecord {
    char path[2000];
    OsFile handle;    // kOsNoFile while closed
    FileWaits* waits; // the run's, for a brief lock met when it opens
};

const int kFileRecordRead = 1;  // an existing file, for reading
const int kFileRecordWrite = 2; // created or truncated, for writing

// Sets the path (a path too long for the record is left empty, so opening
// fails) and the run's waits, and marks the record closed.
void FileRecordInit(FileRecord* record, const char* path, FileWaits* waits);
// Opens in one of the modes above; false when the handle is invalid afterwards
// (any other mode opens nothing).
bool FileRecordOpen(FileRecord* record, int mode);
uint32_t FileRecordSize(FileRecord* record);
// True when all n bytes were written (read).
bool FileRecordWrite(FileRecord* record, const void* bytes, uint32_t n);
bool FileRecordRead(FileRecord* record, void* buffer, uint32_t n);
void FileRecordClose(FileRecord* record);

// The patcher's buffers, whatever the files' sizes: the old file is read
// through a window of oldWindow bytes (a copy that goes on where the last read
// ended reads a whole window ahead), the patch body in pieces of body bytes.
// Tests make them small.
struct PatchBuffers {
    uint32_t oldWindow;
    uint32_t body;
};
const PatchBuffers kPatchBuffers = {4u << 20, 1u << 16};

// Rebuilds newPath from the installed oldPath and the expanded patch file, then
// checks the result's byte sum against the patch's trailer. False on failure,
// having shown message 115 (the files could not be read or written, or the
// patch is malformed) or 114 (the checksum differs, also logged in
// "RegLog.txt" in the temporary folder). The old file and the patch are never
// changed; a new file made before a failure stays. On success the new file is
// closed, not flushed (the caller that renames it into place flushes it), and
// *rebuilt (when given) is the fingerprint of its bytes, taken as they were
// written (its byte sum, checked against the trailer, too: the file is not
// read back). Memory stays within the buffers whatever the files' sizes.
bool ApplyPatch(FileWaits* waits, const char* patchPath, const char* oldPath, const char* newPath,
                Fingerprint* rebuilt = nullptr, const PatchBuffers& buffers = kPatchBuffers);

// What kept a patch from rebuilding its file: the files could not be read or
// written, or the patch is malformed for the old file (message 115); the
// result's byte sum is not the patch's (message 114).
enum PatchFailure { kPatchFailureNone, kPatchFailureFiles, kPatchFailureChecksum };

// ApplyPatch without its message: *failure says why it failed, for the caller
// to report (ReportPatchFailure) or not.
bool RebuildWithPatch(FileWaits* waits, const char* patchPath, const char* oldPath,
                      const char* newPath, Fingerprint* rebuilt, PatchFailure* failure,
                      const PatchBuffers& buffers = kPatchBuffers);
// ApplyPatch's message (and log line) for a failure of RebuildWithPatch.
void ReportPatchFailure(PatchFailure failure, const char* newPath);
// The log line alone: "Error Patching File: " and newPath, in "RegLog.txt" of
// the user's temporary folder (a checksum error).
void LogFailedPatch(const char* newPath);

// Reads what the expanded patch at patchPath makes: the size its commands
// make and the byte sum of its trailer, for the rule that tells whether a
// file holds its result already (apply/entry_rule.h). Read only; false when
// the patch cannot be read or is malformed whatever the old file.
bool ReadPatchResult(FileWaits* waits, const char* patchPath, uint64_t* newSize,
                     uint32_t* trailerSum, const PatchBuffers& buffers = kPatchBuffers);
