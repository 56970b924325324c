// The run's log and the texts of error codes. The log is appended with plain
// system calls, apart from files.cpp: no fault is injected into it and no
// operation of it is counted, so a test's faults meet the same operations with
// or without a log.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

struct ErrorText {
    uint32_t code;
    const char* text;
};

// The codes the host backend sets, each with a text in the manner of Windows'.
const ErrorText kErrorTexts[] = {
    {0, "The operation completed successfully."},
    {kOsErrorFileNotFound, "The system cannot find the file."},
    {kOsErrorPathNotFound, "The system cannot find the path."},
    {kOsErrorAccessDenied, "Access is denied."},
    {kOsErrorReadFault, "The system cannot read from the device."},
    {kOsErrorSharingViolation,
     "The process cannot access the file because it is being used by another process."},
    {kOsErrorDiskFull, "There is not enough space on the disk."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {kOsErrorAlreadyExists, "Cannot create a file when that file already exists."},
    {288, "Attempt to release mutex not owned by caller."},
    {kOsErrorNoAnsiName,
     "No mapping for the Unicode character exists in the target multi-byte code page."},
    {kOsErrorCancelled, "The operation was canceled by the user."},
};

// How many names beside the file are tried for its replacement: a name taken
// (by another run, or planted) is passed over, never opened.
const int kReplacementNameTries = 16;

// Makes a new file beside hostPath and renames it over hostPath (a symbolic
// link itself is replaced, not what it leads to); the descriptor stays the
// new file's whatever the name leads to afterwards.
int ReplaceWithNewFile(const std::string& hostPath, int append) {
    for (int attempt = 0; attempt < kReplacementNameTries; ++attempt) {
        std::string fresh =
            hostPath + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".new";
        int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | append | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            HostSetErrorFromErrno(errno);
            return -1;
        }
        if (rename(fresh.c_str(), hostPath.c_str()) == 0) {
            HostDurableRenamed(fresh, hostPath);
            return fd;
        }
        HostSetErrorFromErrno(errno);
        close(fd);
        unlink(fresh.c_str());
        return -1;
    }
    HostSetError(kOsErrorAlreadyExists);
    return -1;
}

} // namespace

int HostOpenOwnFile(const std::string& hostPath, bool toAppend) {
    // O_NOFOLLOW: a symbolic link is refused (ELOOP), not followed; the count
    // of names is taken on the descriptor that would be written through.
    int append = toAppend ? O_APPEND : 0;
    int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | append | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != ELOOP) {
        HostSetErrorFromErrno(errno);
        return -1;
    }
    if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
            return fd;
        }
        close(fd);
    }
    return ReplaceWithNewFile(hostPath, append);
}

void OsErrorText(uint32_t code, char* buffer, uint32_t size) {
    if (size == 0) {
        return;
    }
    buffer[0] = 0;
    for (const ErrorText& known : kErrorTexts) {
        if (known.code == code) {
            snprintf(buffer, size, "%s", known.text);
            return;
        }
    }
}

bool OsLogAppend(const char* path, const char* text) {
    std::string host = HostPath(path);
    if (HostWriteDenied(host)) {
        HostSetError(kOsErrorAccessDenied);
        return false;
    }
    int fd = HostOpenOwnFile(host, true);
    if (fd < 0) {
        return false;
    }
    size_t length = strlen(text);
    bool written = write(fd, text, length) == static_cast<ssize_t>(length);
    close(fd);
    return written;
}

bool OsLogCreateProtected(const char* path) {
    std::string host = HostPath(path);
    if (HostWriteDenied(host)) {
        HostSetError(kOsErrorAccessDenied);
        return false;
    }
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    close(fd);
    HostAddPrivateFolder(path);
    return true;
}

void OsLogRotate(const char* path, uint32_t limit) {
    std::string host = HostPath(path);
    struct stat st;
    if (HostWriteDenied(host) || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) <= limit) {
        return;
    }
    if (rename(host.c_str(), (host + ".1").c_str()) == 0) {
        HostDurableRenamed(host, host + ".1");
    }
}
