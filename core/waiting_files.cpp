#include "core/waiting_files.h"

#include "core/update_state.h"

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

// Called after try number attempt (from 0) of an operation on path failed:
// waits and answers true when it is worth another try.
bool WaitAfterFailure(const char* path, int attempt) {
    uint32_t error = OsLastError();
    if (attempt >= static_cast<int>(sizeof kWaits / sizeof kWaits[0]) ||
        g_state.lockWaitSpent + kWaits[attempt] > kLockWaitPerRun || !IsBriefLock(error, path)) {
        OsSetLastError(error); // what the caller sees is the operation's own failure
        return false;
    }
    OsSleep(kWaits[attempt]);
    g_state.lockWaitSpent += kWaits[attempt];
    return true;
}

} // namespace

bool IsBriefLock(uint32_t error, const char* path) {
    if (error == kOsErrorSharingViolation || error == kLockViolation) {
        return true;
    }
    return error == kOsErrorAccessDenied && ExistsAsFile(path);
}

OsFile OpenReadWaiting(const char* path) {
    OsFile file;
    for (int attempt = 0; (file = OsFileOpenRead(path)) == kOsNoFile; ++attempt) {
        if (!WaitAfterFailure(path, attempt)) {
            break;
        }
    }
    return file;
}

OsFile CreateWaiting(const char* path) {
    OsFile file;
    for (int attempt = 0; (file = OsFileCreate(path)) == kOsNoFile; ++attempt) {
        if (!WaitAfterFailure(path, attempt)) {
            break;
        }
    }
    return file;
}

bool ReplaceFileWaiting(const char* from, const char* to) {
    for (int attempt = 0;; ++attempt) {
        if (OsReplaceFile(from, to)) {
            return true;
        }
        // Either name may be the one held.
        if (!WaitAfterFailure(to, attempt)) {
            return false;
        }
    }
}

bool DeleteFileWaiting(const char* path) {
    for (int attempt = 0;; ++attempt) {
        if (OsDeleteFile(path)) {
            return true;
        }
        if (!WaitAfterFailure(path, attempt)) {
            return false;
        }
    }
}

bool CopyFileWaiting(const char* from, const char* to) {
    for (int attempt = 0;; ++attempt) {
        if (OsCopyFile(from, to)) {
            return true;
        }
        if (!WaitAfterFailure(from, attempt)) {
            return false;
        }
    }
}
