// Profile (INI) files on the host: the rules of profile_text.h over whole files.
//
// A read takes the file's bytes at once. A write never changes the file in
// place: the new text goes to a temporary file beside it, is flushed, and is
// renamed over the old name, so after a crash the file is either its old or its
// new version. The emulation's exclusive opens are flock locks (files.cpp): a
// file someone holds open cannot be read (it reads as missing: the system cannot
// open it either) nor written (a sharing violation). Profile calls on the same
// file from several threads or processes wait for each other for a moment
// instead of failing, as each holds its lock only for one read or write.
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/profile_text.h"
#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

const uint32_t kOsErrorInvalidParameter = 87;

// How long a profile call waits for a lock someone else holds: far longer than
// any other profile call holds one (one read, or one write and flush of a small
// file), short enough that a file held open for good fails soon.
const int kLockWaitMilliseconds = 1000;

// A write that loses a race with another writer of the same file starts over.
// Each lost race means another write went through, so the bound only guards
// against a file that keeps changing under us for good.
const int kWriteAttempts = 1000;

bool ReadAll(int fd, std::string* text) {
    text->clear();
    char chunk[65536];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        text->append(chunk, static_cast<size_t>(got));
    }
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Takes the flock lock (LOCK_SH or LOCK_EX), waiting up to kLockWaitMilliseconds.
bool LockWithin(int fd, int operation) {
    const struct timespec pause = {0, 1000 * 1000};
    for (int waited = 0;; ++waited) {
        if (flock(fd, operation | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (waited >= kLockWaitMilliseconds) {
            return false;
        }
        nanosleep(&pause, nullptr);
    }
}

// The parsed text of the file last read, while the file is the same one: the
// updater reads the file list key by key, thousands of times for a large list.
// A write replaces the file (a new inode), so it is never mistaken for the old.
struct CachedIndex {
    std::string hostPath;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    struct timespec modified = {0, 0};
    struct timespec changed = {0, 0};
    std::shared_ptr<const ProfileIndex> index;
};

std::mutex cacheLock;
CachedIndex cache;

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The file's text parsed; empty when it is missing, a folder, or held open by
// someone.
std::shared_ptr<const ProfileIndex> IndexOf(const char* path) {
    std::string hostPath = HostPath(path);
    std::string text;
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !LockWithin(fd, LOCK_SH)) {
        if (fd >= 0) {
            close(fd);
        }
        return std::make_shared<const ProfileIndex>(text);
    }
    {
        std::lock_guard<std::mutex> guard(cacheLock);
        if (cache.index && cache.hostPath == hostPath && cache.device == st.st_dev &&
            cache.inode == st.st_ino && cache.size == st.st_size &&
            SameTime(cache.modified, st.st_mtim) && SameTime(cache.changed, st.st_ctim)) {
            close(fd);
            return cache.index;
        }
    }
    bool read = ReadAll(fd, &text);
    close(fd);
    if (!read) {
        return std::make_shared<const ProfileIndex>(std::string());
    }
    auto index = std::make_shared<const ProfileIndex>(text);
    std::lock_guard<std::mutex> guard(cacheLock);
    cache = CachedIndex{hostPath, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, index};
    return index;
}

std::string FolderOf(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? "." : hostPath.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

enum WriteOutcome { kWritten, kRaced, kFailed };

// Writes text to a flushed temporary file beside hostPath and renames it onto
// hostPath: over the old file when it exists (the caller holds its lock), and
// only if the name is still free when it does not.
WriteOutcome ReplaceWith(const std::string& hostPath, const std::string& text, bool exists,
                         mode_t mode) {
    std::string folder = FolderOf(hostPath);
    if (HostFault("create", hostPath.c_str())) {
        HostSetError(kOsErrorAccessDenied);
        return kFailed;
    }
    std::string temp = folder + "/." + hostPath.substr(folder.size() + 1) + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        if (errno == ENOENT) {
            HostSetError(kOsErrorPathNotFound);
        } else {
            HostSetErrorFromErrno(errno);
        }
        return kFailed;
    }
    bool written = fchmod(fd, mode) == 0 && !HostFault("write", hostPath.c_str()) &&
                   WriteAll(fd, text) && fsync(fd) == 0;
    int writeError = written ? 0 : (errno ? errno : ENOSPC);
    if (written) {
        HostDurableFlushed(fd);
    }
    close(fd);
    if (!written) {
        unlink(temp.c_str());
        HostSetErrorFromErrno(writeError);
        return kFailed;
    }
    int moved =
        HostFault("rename", hostPath.c_str()) ? (errno = EACCES, -1)
        : exists                              ? rename(temp.c_str(), hostPath.c_str())
                 : renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, hostPath.c_str(), RENAME_NOREPLACE);
    if (moved != 0) {
        int moveError = errno;
        unlink(temp.c_str());
        HostDurableDeleted(temp);
        if (!exists && moveError == EEXIST) {
            return kRaced;
        }
        HostSetErrorFromErrno(moveError);
        return kFailed;
    }
    SyncFolder(folder);
    HostDurableRenamed(temp, hostPath);
    return kWritten;
}

// One attempt at a write: lock the file, read it, replace it.
WriteOutcome WriteOnce(const std::string& hostPath, const char* section, const char* key,
                       const char* value) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        HostSetError(kOsErrorAccessDenied);
        return kFailed;
    }
    if (HostIsReadOnly(hostPath) || HostWriteDenied(hostPath)) {
        HostSetError(kOsErrorAccessDenied);
        return kFailed;
    }
    std::string text;
    mode_t mode = 0644;
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
        HostSetErrorFromErrno(errno);
        return kFailed;
    }
    if (fd >= 0) {
        // The lock keeps other writers out while we read and replace. A writer
        // that renamed a new file onto the name meanwhile leaves us holding the
        // old one: start over on the new one.
        if (!LockWithin(fd, LOCK_EX)) {
            close(fd);
            HostSetError(kOsErrorSharingViolation);
            return kFailed;
        }
        struct stat opened;
        if (fstat(fd, &opened) != 0 || stat(hostPath.c_str(), &st) != 0 ||
            opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
            close(fd);
            return kRaced;
        }
        mode = opened.st_mode & 07777;
        if (!ReadAll(fd, &text)) {
            HostSetErrorFromErrno(errno);
            close(fd);
            return kFailed;
        }
    }
    // An unchanged value leaves the file alone, as the system does.
    std::string updated;
    WriteOutcome outcome = kWritten;
    if (ProfileWriteText(text, section, key, value, &updated)) {
        outcome = ReplaceWith(hostPath, updated, fd >= 0, mode);
    }
    if (fd >= 0) {
        close(fd);
    }
    return outcome;
}

} // namespace

int OsProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    std::shared_ptr<const ProfileIndex> index = IndexOf(path);
    return ProfileReadInt(*index, section, key, defaultValue);
}

uint32_t OsProfileString(const char* section, const char* key, const char* defaultValue,
                         char* buffer, uint32_t size, const char* path) {
    std::shared_ptr<const ProfileIndex> index = IndexOf(path);
    return ProfileReadString(*index, section, key, defaultValue, buffer, size);
}

bool OsProfileWriteString(const char* section, const char* key, const char* value,
                          const char* path) {
    if (!section || !key || !value) {
        HostSetError(kOsErrorInvalidParameter);
        return false;
    }
    std::string hostPath = HostPath(path);
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        WriteOutcome outcome = WriteOnce(hostPath, section, key, value);
        if (outcome != kRaced) {
            return outcome == kWritten;
        }
    }
    HostSetError(kOsErrorSharingViolation);
    return false;
}
