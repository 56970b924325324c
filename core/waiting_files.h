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
// Each returns what the platform call it stands for returns (platform.h); the
// reason of a failure is in OsLastError().
#pragma once

#include <cstdint>

#include "core/core.h"
#include "platform/platform.h"

const uint32_t kLockWaitPerOperation = 2000; // milliseconds
const uint32_t kLockWaitPerRun = 30000;

// The run's budget: the milliseconds it has waited so far (zero: whole). The
// run owns it and hands it to every operation that may wait, one thread at a
// time (the main thread's before the worker starts, then the worker's).
struct FileWaits {
    uint32_t spent;
};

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
