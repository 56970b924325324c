#include "core/waiting_files.h"

#include <cstring>

namespace {

const uint32_t kWaits[] = {50, 100, 200, 400, 600, 650};
const uint32_t kLockViolation = 33;

bool ExistsAsFile(const char* path) {
    OsFindData found;
    OsFind find = OsFindFirst(path, &found);
    if (find == kOsNoFind) {
        return false;
    }
    OsFindClose(find);
    return !found.isFolder;
}

bool IsReadOnly(const char* path) {
    uint32_t attributes = path ? OsGetAttributes(path) : kOsNoAttributes;
    return attributes != kOsNoAttributes && (attributes & kOsAttributeReadOnly);
}

// A wait after the list above, for a hold on the updater's own new file.
const uint32_t kOwnFileWait = 1000;

bool SamePath(const char* a, const char* b) {
    return a && b && strcmp(a, b) == 0;
}

// Of an operation's file and its second (to, or null), the one held now: the
// only one when there is one, else the one a probe finds held, else null (the
// hold has passed).
const char* HeldFile(const char* path, const char* to) {
    if (!to) {
        return path;
    }
    return OsFileIsHeld(path) ? path : OsFileIsHeld(to) ? to : nullptr;
}

void NoteFailedOn(FileWaits* waits, const char* file) {
    size_t length = strlen(file);
    if (length >= sizeof waits->failedOn) {
        length = sizeof waits->failedOn - 1;
    }
    memcpy(waits->failedOn, file, length);
    waits->failedOn[length] = 0;
}

// Called after try number attempt (from 0) of an operation on path (and to)
// failed: waits and answers true when it is worth another try. A hold on the
// updater's own new file is charged to its own budget, any other to the run's.
bool WaitAfterFailure(FileWaits* waits, const char* path, const char* to, int attempt) {
    uint32_t error = OsLastError();
    const int listed = static_cast<int>(sizeof kWaits / sizeof kWaits[0]);
    if (!IsBriefLock(error, path, to)) {
        // A copy's or a rename's destination may lie on another volume (the
        // full one); an operation on one file is about the entry's own.
        NoteFailedOn(waits, to ? to : "");
        OsSetLastError(error); // what the caller sees is the operation's own failure
        return false;
    }
    const char* held = HeldFile(path, to);
    bool own = SamePath(held, waits->ownFile);
    uint32_t wait = attempt < listed ? kWaits[attempt] : own ? kOwnFileWait : 0;
    uint32_t* spent = own ? &waits->ownSpent : &waits->spent;
    uint32_t budget = own ? kLockWaitPerOwnFile : kLockWaitPerRun;
    if (wait == 0 || *spent + wait > budget) {
        NoteFailedOn(waits, held ? held : to ? to : path);
        OsSetLastError(error);
        return false;
    }
    OsSleep(wait);
    *spent += wait;
    return true;
}

enum WaitingOperation { kOpenRead, kCreate, kReplace, kReplaceInOrder, kDelete, kCopy, kOpenWrite };

// One try of operation on path (and to); an open or a create puts its file
// into *file.
bool TryOnce(WaitingOperation operation, const char* path, const char* to, OsFile* file) {
    switch (operation) {
    case kOpenRead:
        return (*file = OsFileOpenRead(path)) != kOsNoFile;
    case kCreate:
        return (*file = OsFileCreate(path)) != kOsNoFile;
    case kReplace:
        return OsReplaceFile(path, to);
    case kReplaceInOrder:
        return OsReplaceFileInOrder(path, to);
    case kDelete:
        return OsDeleteFile(path);
    case kCopy:
        return OsCopyFile(path, to);
    case kOpenWrite:
        return (*file = OsFileOpenWriteExisting(path)) != kOsNoFile;
    }
    return false;
}

// Tries operation until it succeeds or its failure is not worth another try. A
// failure's reason stays in OsLastError().
bool Retrying(FileWaits* waits, WaitingOperation operation, const char* path, const char* to,
              OsFile* file) {
    for (int attempt = 0; !TryOnce(operation, path, to, file); ++attempt) {
        if (!WaitAfterFailure(waits, path, to, attempt)) {
            return false;
        }
    }
    return true;
}

} // namespace

void BeginOwnFile(FileWaits* waits, const char* path) {
    waits->ownFile = path;
    waits->ownSpent = 0;
}

void EndOwnFile(FileWaits* waits) {
    waits->ownFile = nullptr;
    waits->ownSpent = 0;
}

bool IsBriefLock(uint32_t error, const char* path, const char* other) {
    if (error == kOsErrorSharingViolation || error == kLockViolation) {
        return true;
    }
    // Either file may be the one held (a rename's source or its target); a
    // read-only one refuses for good: waiting would not change it.
    return error == kOsErrorAccessDenied &&
           (ExistsAsFile(path) || (other && ExistsAsFile(other))) && !IsReadOnly(path) &&
           !IsReadOnly(other);
}

OsFile OpenReadWaiting(FileWaits* waits, const char* path) {
    OsFile file = kOsNoFile;
    Retrying(waits, kOpenRead, path, nullptr, &file);
    return file;
}

OsFile CreateWaiting(FileWaits* waits, const char* path) {
    OsFile file = kOsNoFile;
    Retrying(waits, kCreate, path, nullptr, &file);
    return file;
}

bool ReplaceFileWaiting(FileWaits* waits, const char* from, const char* to) {
    return Retrying(waits, kReplace, from, to, nullptr);
}

bool ReplaceFileInOrderWaiting(FileWaits* waits, const char* from, const char* to) {
    return Retrying(waits, kReplaceInOrder, from, to, nullptr);
}

bool DeleteFileWaiting(FileWaits* waits, const char* path) {
    return Retrying(waits, kDelete, path, nullptr, nullptr);
}

bool FlushFileWaiting(FileWaits* waits, const char* path) {
    OsFile file = kOsNoFile;
    if (!Retrying(waits, kOpenWrite, path, nullptr, &file)) {
        return false;
    }
    // Only the open waits: a flush that failed may have lost the bytes, which
    // another try would not bring back.
    bool flushed = OsFileFlush(file);
    uint32_t error = OsLastError();
    OsFileClose(file);
    OsSetLastError(error);
    return flushed;
}

bool CopyFileWaiting(FileWaits* waits, const char* from, const char* to) {
    return Retrying(waits, kCopy, from, to, nullptr);
}
