// Fault injection for the reliability tests. Every file operation of the host
// backend passes through HostFault first:
//   SKUPDATE_FAULT=op:n[,op:n...]  the n-th call (from 1) of op fails as the
//                                   operating system would make it fail;
//   SKUPDATE_FAULT_LOG=file         every operation is appended to file as
//                                   "op path" (to enumerate a run's operations;
//                                   read, write and flush name the open file's
//                                   host path, the others the Windows path);
//   SKUPDATE_KILL_AFTER=k           the process kills itself (SIGKILL) when the
//                                   k-th operation of any kind is about to run.
// Operations: open, create, openwrite, read, write, flush, delete, rename, copy,
// mkdir, attributes.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

#include "platform/host/host.h"

namespace {

std::mutex faultLock;
std::map<std::string, long> calls;
long allCalls = 0;

// The n of "op:n" in SKUPDATE_FAULT, or 0.
long FaultNumber(const char* faults, const char* operation) {
    size_t length = strlen(operation);
    for (const char* p = faults; p && *p;) {
        if (strncmp(p, operation, length) == 0 && p[length] == ':') {
            return strtol(p + length + 1, nullptr, 10);
        }
        p = strchr(p, ',');
        p = p ? p + 1 : nullptr;
    }
    return 0;
}

} // namespace

bool HostFaultOnFile(const char* operation, int fd) {
    // The open file's path, for the operation log only (looking it up costs a
    // system call).
    char path[4096] = "";
    if (getenv("SKUPDATE_FAULT_LOG")) {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t length = readlink(link, path, sizeof path - 1);
        path[length > 0 ? length : 0] = 0;
    }
    return HostFault(operation, path);
}

bool HostFault(const char* operation, const char* path) {
    const char* faults = getenv("SKUPDATE_FAULT");
    const char* log = getenv("SKUPDATE_FAULT_LOG");
    const char* killAfter = getenv("SKUPDATE_KILL_AFTER");
    if (!faults && !log && !killAfter) {
        return false;
    }
    std::lock_guard<std::mutex> guard(faultLock);
    long number = ++calls[operation];
    ++allCalls;
    if (log) {
        int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            std::string line = std::string(operation) + " " + path + "\n";
            ssize_t ignored = write(fd, line.data(), line.size());
            (void)ignored;
            close(fd);
        }
    }
    if (killAfter && allCalls == strtol(killAfter, nullptr, 10)) {
        kill(getpid(), SIGKILL);
    }
    return faults && FaultNumber(faults, operation) == number;
}
