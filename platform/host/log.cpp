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

} // namespace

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
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        HostSetErrorFromErrno(errno);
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
