// What a power loss would keep of a run, for the reliability tests:
//   SKUPDATE_DURABLE=dir  dir mirrors the prefix (the test copies the prefix's
//                         drive_c into it before the run) and follows the run
//                         as a disk that loses everything not flushed would:
//   - a flushed file's bytes (OsFileFlush, a copy, the profile's own flushed
//     write) are copied into the mirror; a write alone changes nothing there;
//   - a rename moves the mirror's entry only when the mirror holds exactly what
//     the source held (its data was flushed before the rename); otherwise the
//     rename is lost in the mirror, and "rename FROM TO" is appended to
//     dir/unflushed.txt, so that a test can tell a rename of unflushed data;
//   - deletes, new and removed folders, attributes and links follow at once
//     (the file system's own journal keeps them in order).
// A kill at operation k (SKUPDATE_KILL_AFTER) then leaves both states beside
// each other: the prefix holds everything written, the mirror only what was
// flushed; the files that differ between them are those whose data a power
// loss could lose or cut short.
// Only the backend's own file operations are followed, with plain system calls
// that count as no operation; paths outside the prefix are not mirrored. A copy
// started with administrator rights follows the same mirror: its writes go to
// the same disk (the first process waits for it, so they never interleave).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host/host.h"

namespace {

std::mutex durableLock;

// The mirror's name for hostPath, or "" when there is no mirror or the path
// lies outside the prefix.
std::string Mirrored(const std::string& hostPath) {
    const char* mirror = getenv("SKUPDATE_DURABLE");
    if (!mirror || !*mirror) {
        return std::string();
    }
    std::string prefix = HostPrefix();
    char real[PATH_MAX];
    std::string canonical = realpath(prefix.c_str(), real) ? std::string(real) : prefix;
    for (const std::string& root : {prefix, canonical}) {
        if (hostPath.size() > root.size() && hostPath.compare(0, root.size(), root) == 0 &&
            hostPath[root.size()] == '/') {
            return std::string(mirror) + hostPath.substr(root.size());
        }
    }
    return std::string();
}

void MakeParents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0755);
    }
}

bool ReadWhole(const std::string& path, std::vector<char>* bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bytes->clear();
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + got);
    }
    close(fd);
    return got == 0;
}

// Rewrites the mirror's file in place (a hard link made in the mirror sees the
// same bytes, as it would on the disk).
void WriteMirror(const std::string& path, const std::vector<char>& bytes, mode_t mode) {
    MakeParents(path);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        unlink(path.c_str());
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        return;
    }
    for (size_t done = 0; done < bytes.size();) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            break;
        }
        done += static_cast<size_t>(put);
    }
    fchmod(fd, mode & 07777);
    close(fd);
}

void Note(const char* what, const std::string& from, const std::string& to) {
    std::string log = std::string(getenv("SKUPDATE_DURABLE")) + "/unflushed.txt";
    FILE* file = fopen(log.c_str(), "a");
    if (file) {
        fprintf(file, "%s %s %s\n", what, from.c_str(), to.c_str());
        fclose(file);
    }
}

} // namespace

void HostDurableFlushedPath(const std::string& hostPath) {
    std::string mirror = Mirrored(hostPath);
    if (mirror.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(durableLock);
    std::vector<char> bytes;
    struct stat st;
    if (stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ReadWhole(hostPath, &bytes)) {
        WriteMirror(mirror, bytes, st.st_mode);
    }
}

void HostDurableFlushed(int fd) {
    if (!getenv("SKUPDATE_DURABLE")) {
        return;
    }
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length > 0) {
        path[length] = 0;
        HostDurableFlushedPath(path);
    }
}

void HostDurableRenamed(const std::string& from, const std::string& to) {
    std::string mirrorFrom = Mirrored(from), mirrorTo = Mirrored(to);
    if (mirrorFrom.empty() || mirrorTo.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(durableLock);
    struct stat st;
    bool folder = stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    std::vector<char> now, kept;
    bool flushed = folder || (ReadWhole(to, &now) && ReadWhole(mirrorFrom, &kept) && now == kept);
    if (!flushed) {
        Note("rename", from, to);
        return;
    }
    MakeParents(mirrorTo);
    rename(mirrorFrom.c_str(), mirrorTo.c_str());
}

void HostDurableDeleted(const std::string& hostPath) {
    std::string mirror = Mirrored(hostPath);
    if (!mirror.empty()) {
        std::lock_guard<std::mutex> guard(durableLock);
        unlink(mirror.c_str());
    }
}

void HostDurableFolderMade(const std::string& hostPath) {
    std::string mirror = Mirrored(hostPath);
    if (!mirror.empty()) {
        std::lock_guard<std::mutex> guard(durableLock);
        MakeParents(mirror);
        mkdir(mirror.c_str(), 0755);
    }
}

void HostDurableFolderRemoved(const std::string& hostPath) {
    std::string mirror = Mirrored(hostPath);
    if (!mirror.empty()) {
        std::lock_guard<std::mutex> guard(durableLock);
        rmdir(mirror.c_str());
    }
}

void HostDurableAttributes(const std::string& hostPath) {
    std::string mirror = Mirrored(hostPath);
    struct stat st;
    if (!mirror.empty() && stat(hostPath.c_str(), &st) == 0) {
        std::lock_guard<std::mutex> guard(durableLock);
        chmod(mirror.c_str(), st.st_mode & 07777);
    }
}

void HostDurableLinked(const std::string& existing, const std::string& name) {
    std::string mirrorExisting = Mirrored(existing), mirrorLink = Mirrored(name);
    if (mirrorExisting.empty() || mirrorLink.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(durableLock);
    MakeParents(mirrorLink);
    if (link(mirrorExisting.c_str(), mirrorLink.c_str()) != 0) {
        // What the mirror lacks (data never flushed) the link cannot keep either.
        Note("link", existing, name);
    }
}
