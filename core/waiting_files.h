// File operations in the installation that wait out a brief lock: another
// process (a security scanner, an indexer, a backup tool) that holds the file
// for a moment makes the operation fail with a sharing or lock violation, or
// with access denied on a file that exists and is not read-only. Such a failure
// is tried again a few times with short waits before the caller sees it.
//
// Bounds, so a file that stays locked cannot hang the updater: about 2 s of
// waiting per operation (waits of 50, 100, 200, 400, 600 and 650 ms: most locks
// of a scanner last well under a second), and 30 s per run, after which every
// operation fails at its first refusal. Access denied on a file that does not
// exist is a folder the process may not write (elevation, not a lock): never
// tried again; nor is a full disk.
//
// The updater's own new file (the "...Temp" copy it wrote for a change) is
// nobody else's: what holds it is a scanner or an indexer reading each new
// file, for about as long as the file takes to read. A hold found on it (the
// file probed, not guessed from the operation) is waited for on that file's
// own budget, up to 10 s, and costs the run's budget nothing: a run of
// hundreds of files under such a scanner is not failed by the sum of its
// short holds.
//
// Each returns what the platform call it stands for returns (platform.h); the
// reason of a failure is in OsLastError().
#pragma once

#include <cstdint>

#include "core/core.h"
#include "core/limits.h"
#include "platform/platform.h"

const uint32_t kLockWaitPerOperation = 2000; // milliseconds
const uint32_t kLockWaitPerRun = 30000;
const uint32_t kLockWaitPerOwnFile = 10000;

// The run's budget: the milliseconds it has waited so far (zero: whole). The
// run owns it and hands it to every operation that may wait, one thread at a
// time (the main thread's before the worker starts, then the worker's).
struct FileWaits {
    uint32_t spent;
    // The new file of the change at hand (BeginOwnFile), or null, and what
    // holds on it have cost so far.
    const char* ownFile;
    uint32_t ownSpent;
    // The file the last operation that failed was about: the one found held
    // when a lock outlasted the waits, else the file a copy or a rename wrote
    // (its destination); empty for any other failure, and until one fails. A
    // caller may empty it before a step to learn that step's.
    char failedOn[kPathSize];
};

// The changes that follow are about the updater's own new file at path, until
// EndOwnFile: holds found on it are waited for on its own budget.
void BeginOwnFile(FileWaits* waits, const char* path);
void EndOwnFile(FileWaits* waits);

OsFile OpenReadWaiting(FileWaits* waits, const char* path);
OsFile CreateWaiting(FileWaits* waits, const char* path);
bool ReplaceFileWaiting(FileWaits* waits, const char* from, const char* to);
// OsReplaceFileInOrder, waiting as the others do.
bool ReplaceFileInOrderWaiting(FileWaits* waits, const char* from, const char* to);
bool DeleteFileWaiting(FileWaits* waits, const char* path);
// Forces the bytes written to the existing file at path to the disk (opened
// again for writing: the bytes any handle wrote). A file that is gone is not
// made again: false, file not found.
bool FlushFileWaiting(FileWaits* waits, const char* path);
bool CopyFileWaiting(FileWaits* waits, const char* from, const char* to);

// True when error, from an operation on path (and other, its second file, or
// null), is a lock that may pass: a sharing or lock violation, or access denied
// where one of the files exists and neither is read-only.
bool IsBriefLock(uint32_t error, const char* path, const char* other = nullptr);
