// Expanding one packed file into its destination.
#pragma once

#include "core/waiting_files.h"
#include "format/fingerprint.h"
#include "package/package.h"

// Expands source into destination (created, or truncated when it exists),
// 32000 bytes at a time; on success deletes the source and returns true. The
// destination is not flushed: a caller that renames it into place flushes it
// first. Shows no messages. A failure keeps the source:
//   - no memory for the 32000-byte buffer, or the destination cannot be
//     created: nothing is created;
//   - the expand service cannot open the source: the destination stays, empty;
//   - the packed data ends before the size its header gives, or a write
//     fails: the destination holds what was written (never passed off as the
//     expanded file).
// With written given and the result true, *written is the fingerprint of the
// bytes the destination holds, taken as they were written, so the journal need
// not read the file back. A brief lock on the destination is waited out from
// waits (core/waiting_files.h).
bool ExpandFile(FileWaits* waits, const char* source, const char* destination,
                Fingerprint* written = nullptr);
