// Fault injection for the reliability tests. Every file operation of the host
// backend passes through HostFault first:
//   SKUPDATE_FAULT=op:n[,op:n...]  the n-th call (from 1) of op fails as the
//                                   operating system would make it fail;
//                                   op:n*k makes k calls from the n-th fail (a
//                                   file held for a moment by another process);
//   SKUPDATE_DISK_FULL_AFTER=bytes  the disk fills up once the run has written
//                                   that many bytes (writes and copies);
//   SKUPDATE_FAULT_LOG=file         every operation is appended to file as
//                                   "op path" (to enumerate a run's operations;
//                                   read, write and flush name the open file's
//                                   host path, the others the Windows path); a
//                                   write whose bytes begin with letters adds a
//                                   tab and that word (at most 16 letters), so
//                                   the log tells which record a journal write
//                                   carries ("entry", "done");
//   SKUPDATE_KILL_AFTER=k           the process kills itself (SIGKILL) when the
//                                   k-th operation of any kind is about to run;
//   SKUPDATE_COPY_HOOK=command      a process with administrator rights runs
//                                   command (once, with SKUPDATE_HOOK_OP and
//                                   SKUPDATE_HOOK_PATH) before its first
//                                   operation on a Windows path a standard user
//                                   may write (HostUserMayChange), but making
//                                   a new folder: an attacker's moment between
//                                   the copy's checks and its use of a path.
//   SKUPDATE_SCANNER=ms[:count]     an on-access scanner: each file whose name
//                                   ends in "Temp" is held (another handle that
//                                   shares nothing) for ms milliseconds (as
//                                   OsSleep counts them) from the moment the
//                                   process closes it after writing, the first
//                                   count such files (every one without a
//                                   count); SKUPDATE_SCANNER_LOG=file gets a
//                                   line "held PATH" for each.
// Operations: open, create, openwrite, read, write, flush, delete, rename, copy,
// mkdir, attributes, link.
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

std::mutex faultLock;
std::map<std::string, long> calls;
long allCalls = 0;
bool copyHookRan = false;

// True when call number of operation is one "op:n" or "op:n*k" in
// SKUPDATE_FAULT makes fail.
bool FaultHits(const char* faults, const char* operation, long number) {
    size_t length = strlen(operation);
    for (const char* p = faults; p && *p;) {
        if (strncmp(p, operation, length) == 0 && p[length] == ':') {
            char* end = nullptr;
            long first = strtol(p + length + 1, &end, 10);
            long count = *end == '*' ? strtol(end + 1, nullptr, 10) : 1;
            if (number >= first && number - first < count) {
                return true;
            }
        }
        p = strchr(p, ',');
        p = p ? p + 1 : nullptr;
    }
    return false;
}

std::mutex diskLock;
unsigned long long diskWritten = 0;

long scannedFiles = 0; // under faultLock

} // namespace

void HostScanClosedFile(int fd) {
    const char* scanner = getenv("SKUPDATE_SCANNER");
    if (!scanner) {
        return;
    }
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    int mode = fcntl(fd, F_GETFL);
    const size_t kSuffix = 4; // "Temp"
    if (length < static_cast<ssize_t>(kSuffix) || mode < 0 || (mode & O_ACCMODE) == O_RDONLY) {
        return;
    }
    path[length] = 0;
    if (strcmp(path + length - kSuffix, "Temp") != 0) {
        return;
    }
    char* end = nullptr;
    long holdMs = strtol(scanner, &end, 10);
    long count = *end == ':' ? strtol(end + 1, nullptr, 10) : -1;
    {
        std::lock_guard<std::mutex> guard(faultLock);
        if (count >= 0 && scannedFiles >= count) {
            return;
        }
        ++scannedFiles;
    }
    // Taken before the writer's handle closes, so that no operation of the
    // writer's comes between: a scanner woken by the close.
    int held = open(path, O_RDONLY | O_CLOEXEC);
    if (held < 0) {
        return;
    }
    if (const char* log = getenv("SKUPDATE_SCANNER_LOG")) {
        int out = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (out >= 0) {
            std::string line = std::string("held ") + path + "\n";
            ssize_t ignored = write(out, line.data(), line.size());
            (void)ignored;
            close(out);
        }
    }
    // The writer's lock goes to the scanner now, as its close would hand it.
    flock(fd, LOCK_UN);
    if (flock(held, LOCK_EX | LOCK_NB) != 0) {
        close(held);
        return;
    }
    std::thread([held, holdMs] {
        OsSleep(static_cast<uint32_t>(holdMs));
        close(held);
    }).detach();
}

bool HostFaultOnFile(const char* operation, int fd, const void* bytes, size_t size) {
    // The open file's path and the first word written, for the operation log
    // only (looking the path up costs a system call). A tab never stands in a
    // Windows name, so the word cannot be mistaken for a part of the path.
    const size_t kLinkSize = 4096;
    char path[kLinkSize + 1 + kLoggedWordSize] = "";
    if (getenv("SKUPDATE_FAULT_LOG")) {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t length = readlink(link, path, kLinkSize - 1);
        size_t end = length > 0 ? static_cast<size_t>(length) : 0;
        const char* text = static_cast<const char*>(bytes);
        size_t word = 0;
        while (bytes && word < size && word < kLoggedWordSize && isalpha(text[word] & 0xFF)) {
            ++word;
        }
        if (word > 0) {
            path[end++] = '\t';
            memcpy(path + end, text, word);
            end += word;
        }
        path[end] = 0;
    }
    return HostFault(operation, path);
}

bool HostFault(const char* operation, const char* path) {
    const char* faults = getenv("SKUPDATE_FAULT");
    const char* log = getenv("SKUPDATE_FAULT_LOG");
    const char* killAfter = getenv("SKUPDATE_KILL_AFTER");
    const char* copyHook = getenv("SKUPDATE_COPY_HOOK");
    if (!faults && !log && !killAfter && !copyHook) {
        return false;
    }
    std::lock_guard<std::mutex> guard(faultLock);
    // Windows paths only: the operations on an open file name its host path.
    if (copyHook && !copyHookRan && OsIsElevated() && path[0] && path[1] == ':' &&
        strcmp(operation, "mkdir") != 0 && HostUserMayChange(path)) {
        copyHookRan = true;
        setenv("SKUPDATE_HOOK_OP", operation, 1);
        setenv("SKUPDATE_HOOK_PATH", path, 1);
        int ignored = system(copyHook);
        (void)ignored;
    }
    // Only the hooks that count count, so a test that only logs leaves the
    // numbers of a later fault in the same process alone.
    long number = faults ? ++calls[operation] : 0;
    allCalls += killAfter ? 1 : 0;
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
    return faults && FaultHits(faults, operation, number);
}

void HostResetFaults() {
    std::lock_guard<std::mutex> guard(faultLock);
    calls.clear();
    allCalls = 0;
    copyHookRan = false;
    scannedFiles = 0;
    std::lock_guard<std::mutex> diskGuard(diskLock);
    diskWritten = 0;
}

uint64_t HostDiskRoom(uint64_t wanted) {
    const char* limit = getenv("SKUPDATE_DISK_FULL_AFTER");
    if (!limit) {
        return wanted;
    }
    std::lock_guard<std::mutex> guard(diskLock);
    unsigned long long total = strtoull(limit, nullptr, 10);
    uint64_t room = diskWritten >= total ? 0 : total - diskWritten;
    uint64_t granted = wanted < room ? wanted : room;
    diskWritten += granted;
    return granted;
}
