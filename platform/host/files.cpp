// Files and folders on the host, with the Windows rules the updater meets:
// exclusive opens, read-only files that refuse writes and deletes, renames that
// do not replace unless asked, and folders a process may not write unless
// elevated (elevation.cpp).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "format/path_name.h"
#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// What a file operation checks before it acts. The target is the second path
// of an operation that has two, else its only one.
enum Check : unsigned {
    kSourceExists = 1u << 0,       // the first path exists, else the system's error
    kSourceIsFile = 1u << 1,       // the first path is a file, else file not found
    kRefuseFolder = 1u << 2,       // the target is no folder,
    kRefuseReadOnly = 1u << 3,     // no read-only file,
    kRefuseDeniedSource = 1u << 4, // the first path not where the process may not write,
    kRefuseDenied = 1u << 5,       // nor the target,
    kRefuseDeniedNew = 1u << 6,    // nor the target while it does not exist
};

// The host side of an operation that passed its checks.
struct Checked {
    std::string from;   // the first path on the host
    std::string to;     // the second, when there is one
    struct stat source; // the first path's status, with kSourceExists or kSourceIsFile
};

// What every operation on a path does before it acts, in this order: the
// injected fault (fault.cpp; operation null for none), which fails with
// faultError; the paths mapped onto the host; the checks asked for, a refusal
// failing with access denied (denied.txt: elevation.cpp). False when the
// operation must fail, with its error set.
bool Precheck(const char* operation, uint32_t faultError, const char* from, const char* to,
              unsigned checks, Checked* checked) {
    if (operation && HostFault(operation, from)) {
        HostSetError(faultError);
        return false;
    }
    checked->from = HostPath(from);
    checked->to = to ? HostPath(to) : std::string();
    if (checks & (kSourceExists | kSourceIsFile)) {
        if (stat(checked->from.c_str(), &checked->source) != 0) {
            if (checks & kSourceIsFile) {
                HostSetError(kOsErrorFileNotFound);
            } else {
                HostSetErrorFromErrno(errno);
            }
            return false;
        }
        if ((checks & kSourceIsFile) && S_ISDIR(checked->source.st_mode)) {
            HostSetError(kOsErrorFileNotFound);
            return false;
        }
    }
    const std::string& target = to ? checked->to : checked->from;
    if (((checks & kRefuseFolder) && IsFolder(target)) ||
        ((checks & kRefuseReadOnly) && HostIsReadOnly(target)) ||
        ((checks & kRefuseDeniedSource) && HostWriteDenied(checked->from)) ||
        ((checks & kRefuseDenied) && HostWriteDenied(target)) ||
        ((checks & kRefuseDeniedNew) && !Exists(target) && HostWriteDenied(target))) {
        HostSetError(kOsErrorAccessDenied);
        return false;
    }
    return true;
}

// fd, held with no sharing (as every open of the updater's), or closed and no
// file when another holds it.
OsFile HeldAlone(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        HostSetError(kOsErrorSharingViolation);
        return kOsNoFile;
    }
    return fd;
}

// Opens the mapped path and takes the exclusive lock that stands for "no
// sharing"; a second open of the same file fails as a sharing violation.
OsFile OpenExclusive(const char* operation, const char* path, int flags, bool forWriting) {
    Checked checked;
    unsigned checks = kRefuseFolder | (forWriting ? kRefuseReadOnly | kRefuseDenied : 0u);
    if (!Precheck(operation, kOsErrorAccessDenied, path, nullptr, checks, &checked)) {
        return kOsNoFile;
    }
    const std::string& hostPath = checked.from;
    int fd = open(hostPath.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        HostSetErrorFromErrno(errno);
        return kOsNoFile;
    }
    return HeldAlone(fd);
}

// True when no one holds the file open; Windows refuses to delete or replace a
// file that is open without delete sharing.
bool NobodyHasOpen(const std::string& hostPath) {
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

bool SyncFolderOf(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    std::string folder = slash == std::string::npos ? "." : hostPath.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

struct FindState {
    std::vector<OsFindData> entries;
    size_t next = 0;
};

} // namespace

OsFile OsFileOpenRead(const char* path) {
    return OpenExclusive("open", path, O_RDONLY, false);
}

namespace {

bool SameTextIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

} // namespace

int OsFileHolders(const char* const* paths, int count, char* names, size_t size) {
    // The emulation's programs: <prefix>/holders.txt, a line "PROGRAM|PATH"
    // for each file a program holds (paths compared without regard to case,
    // as Windows does).
    if (size > 0) {
        names[0] = 0;
    }
    FILE* list = fopen((HostPrefix() + "/holders.txt").c_str(), "r");
    if (!list) {
        return 0;
    }
    std::vector<std::string> found;
    char line[4096];
    while (fgets(line, sizeof line, list)) {
        line[strcspn(line, "\r\n")] = 0;
        char* bar = strchr(line, '|');
        if (!bar) {
            continue;
        }
        *bar = 0;
        for (int i = 0; i < count; ++i) {
            if (SameTextIgnoringCase(paths[i], bar + 1) &&
                std::find(found.begin(), found.end(), line) == found.end()) {
                found.push_back(line);
            }
        }
    }
    fclose(list);
    std::string joined;
    for (const std::string& name : found) {
        joined += (joined.empty() ? "" : ", ") + name;
    }
    if (size > 0) {
        snprintf(names, size, "%s", joined.c_str());
    }
    return static_cast<int>(found.size());
}

bool OsFileIsHeld(const char* path) {
    struct stat status;
    std::string hostPath = HostPath(path);
    return stat(hostPath.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           !NobodyHasOpen(hostPath);
}

namespace {

// Opens path to write (toAppend: to append) by the rule of a name another
// user may have made (HostOpenOwnFile), held alone; operation names it for
// the faults.
OsFile OpenOwnFileChecked(const char* operation, const char* path, bool toAppend) {
    Checked checked;
    if (!Precheck(operation, kOsErrorAccessDenied, path, nullptr,
                  kRefuseFolder | kRefuseReadOnly | kRefuseDenied, &checked)) {
        return kOsNoFile;
    }
    int fd = HostOpenOwnFile(checked.from, toAppend);
    return fd < 0 ? kOsNoFile : HeldAlone(fd);
}

} // namespace

OsFile OsFileCreate(const char* path) {
    // A name with a second name, or a link, gives way to a new file.
    OsFile file = OpenOwnFileChecked("create", path, false);
    // Truncated only once it is held, and only when it has bytes: ext4 takes
    // a truncation for a file rewritten in place and writes the file out at
    // its close, where Windows keeps a new file in its cache (a packed file
    // unpacked and expanded and deleted would go to the disk for nothing).
    struct stat st;
    if (file != kOsNoFile && (fstat(static_cast<int>(file), &st) != 0 ||
                              (st.st_size != 0 && ftruncate(static_cast<int>(file), 0) != 0))) {
        HostSetErrorFromErrno(errno);
        close(static_cast<int>(file));
        return kOsNoFile;
    }
    return file;
}

OsFile OsFileOpenWrite(const char* path) {
    return OpenExclusive("openwrite", path, O_WRONLY | O_CREAT, true);
}

OsFile OsFileOpenAppend(const char* path) {
    return OpenOwnFileChecked("openwrite", path, true);
}

OsFile OsFileOpenWriteExisting(const char* path) {
    return OpenExclusive("openwrite", path, O_WRONLY, true);
}

bool OsFileRead(OsFile file, void* buffer, uint32_t n, uint32_t* got) {
    *got = 0;
    if (HostFaultOnFile("read", static_cast<int>(file))) {
        HostSetError(kOsErrorReadFault);
        return false;
    }
    char* out = static_cast<char*>(buffer);
    while (*got < n) {
        ssize_t r = read(static_cast<int>(file), out + *got, n - *got);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            HostSetErrorFromErrno(errno);
            return false;
        }
        if (r == 0) {
            break;
        }
        *got += static_cast<uint32_t>(r);
    }
    return true;
}

bool OsFileWrite(OsFile file, const void* data, uint32_t n, uint32_t* written) {
    *written = 0;
    if (HostFaultOnFile("write", static_cast<int>(file), data, n)) {
        // A full disk: half the bytes go out, then the write fails.
        ssize_t half = write(static_cast<int>(file), data, n / 2);
        *written = half > 0 ? static_cast<uint32_t>(half) : 0;
        HostSetError(kOsErrorDiskFull);
        return false;
    }
    // A full disk takes what still fits, then refuses the rest.
    uint32_t room = static_cast<uint32_t>(HostDiskRoom(n));
    const char* in = static_cast<const char*>(data);
    while (*written < room) {
        ssize_t w = write(static_cast<int>(file), in + *written, room - *written);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            HostSetErrorFromErrno(errno);
            return false;
        }
        *written += static_cast<uint32_t>(w);
    }
    if (room < n) {
        HostSetError(kOsErrorDiskFull);
        return false;
    }
    return true;
}

bool OsFileSeekEnd(OsFile file) {
    if (lseek(static_cast<int>(file), 0, SEEK_END) < 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    return true;
}

uint32_t OsFileSize(OsFile file) {
    struct stat st;
    if (fstat(static_cast<int>(file), &st) != 0) {
        HostSetErrorFromErrno(errno);
        return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(st.st_size);
}

bool OsFileFlush(OsFile file) {
    if (HostFaultOnFile("flush", static_cast<int>(file))) {
        HostSetError(kOsErrorDiskFull);
        return false;
    }
    if (fsync(static_cast<int>(file)) != 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    HostDurableFlushed(static_cast<int>(file));
    return true;
}

void OsFileClose(OsFile file) {
    if (file != kOsNoFile) {
        HostScanClosedFile(static_cast<int>(file));
        close(static_cast<int>(file));
    }
}

bool OsDeleteFile(const char* path) {
    Checked checked;
    if (!Precheck("delete", kOsErrorAccessDenied, path, nullptr,
                  kRefuseFolder | kRefuseReadOnly | kRefuseDenied, &checked)) {
        return false;
    }
    const std::string& hostPath = checked.from;
    if (!NobodyHasOpen(hostPath)) {
        HostSetError(kOsErrorSharingViolation);
        return false;
    }
    if (unlink(hostPath.c_str()) != 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    HostDurableDeleted(hostPath);
    return true;
}

bool OsMoveFile(const char* from, const char* to) {
    Checked checked;
    if (!Precheck("rename", kOsErrorAccessDenied, from, to, kRefuseDeniedSource | kRefuseDenied,
                  &checked)) {
        return false;
    }
    const std::string &hostFrom = checked.from, &hostTo = checked.to;
    if (renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, hostTo.c_str(), RENAME_NOREPLACE) != 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    // Written through, as on Windows: the new name is on the disk before the
    // caller goes on. The source's data is the caller's to have flushed.
    SyncFolderOf(hostTo);
    SyncFolderOf(hostFrom);
    HostDurableRenamed(hostFrom, hostTo);
    HostMovePrivateMark(from, to);
    return true;
}

namespace {

bool ReplaceFile(const char* from, const char* to, bool writtenThrough) {
    Checked checked;
    if (!Precheck("rename", kOsErrorAccessDenied, from, to,
                  kRefuseFolder | kRefuseReadOnly | kRefuseDeniedSource | kRefuseDenied,
                  &checked)) {
        return false;
    }
    const std::string &hostFrom = checked.from, &hostTo = checked.to;
    if (!NobodyHasOpen(hostTo) || !NobodyHasOpen(hostFrom)) {
        HostSetError(kOsErrorSharingViolation);
        return false;
    }
    if (rename(hostFrom.c_str(), hostTo.c_str()) != 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    // Written through, as on Windows: the new name is on the disk before the
    // caller goes on. Otherwise the file system's journal commits it with the
    // next flush of any file. The source's data is the caller's to have
    // flushed (a rename on one volume moves a name, no data): the power-loss
    // recording fails a rename of bytes nobody flushed.
    if (writtenThrough) {
        SyncFolderOf(hostTo);
    }
    HostDurableRenamed(hostFrom, hostTo);
    HostMovePrivateMark(from, to);
    return true;
}

} // namespace

bool OsReplaceFile(const char* from, const char* to) {
    return ReplaceFile(from, to, true);
}

bool OsReplaceFileInOrder(const char* from, const char* to) {
    return ReplaceFile(from, to, false);
}

bool OsCopyFile(const char* from, const char* to) {
    Checked checked;
    if (!Precheck("copy", kOsErrorDiskFull, from, to,
                  kSourceIsFile | kRefuseFolder | kRefuseReadOnly | kRefuseDenied, &checked)) {
        return false;
    }
    const std::string &hostFrom = checked.from, &hostTo = checked.to;
    const struct stat& st = checked.source;
    if (HostDiskRoom(static_cast<uint64_t>(st.st_size)) < static_cast<uint64_t>(st.st_size)) {
        HostSetError(kOsErrorDiskFull);
        return false;
    }
    int in = open(hostFrom.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    int out = open(hostTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        HostSetErrorFromErrno(errno);
        close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        ssize_t r = read(in, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        for (ssize_t done = 0; done < r;) {
            ssize_t w = write(out, buffer + done, static_cast<size_t>(r - done));
            if (w < 0 && errno != EINTR) {
                ok = false;
                break;
            }
            done += w > 0 ? w : 0;
        }
        if (!ok) {
            break;
        }
    }
    // The copy is on the disk before the caller goes on: a backup's copy of
    // an original must outlive a power loss that keeps the rename after it.
    ok = ok && fsync(out) == 0;
    if (!ok) {
        HostSetErrorFromErrno(errno);
    }
    close(in);
    close(out);
    // Like Windows, the copy takes the source's attributes (a read-only file
    // gives a read-only copy).
    chmod(hostTo.c_str(), st.st_mode & 07777);
    if (ok) {
        HostDurableFlushedPath(hostTo);
    }
    return ok;
}

bool OsLinkFile(const char* from, const char* to) {
    Checked checked;
    if (!Precheck("link", kOsErrorAccessDenied, from, to,
                  kSourceIsFile | kRefuseDeniedNew | kRefuseDenied, &checked)) {
        return false;
    }
    if (link(checked.from.c_str(), checked.to.c_str()) != 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    // No sync of the folder, as Windows has none to make: the file system logs
    // its metadata in order, so the written-through rename of the change this
    // link stands behind brings the link to the disk with it.
    HostDurableLinked(checked.from, checked.to);
    return true;
}

bool OsSetNormalAttributes(const char* path) {
    Checked checked;
    if (!Precheck("attributes", kOsErrorAccessDenied, path, nullptr, kSourceExists | kRefuseDenied,
                  &checked)) {
        return false;
    }
    bool changed = chmod(checked.from.c_str(), (checked.source.st_mode & 07777) | S_IWUSR) == 0;
    HostDurableAttributes(checked.from);
    return changed;
}

// The host keeps the read-only attribute only (the owner's write bit); hidden
// and system have no twin there.
uint32_t OsGetAttributes(const char* path) {
    Checked checked;
    if (!Precheck(nullptr, 0, path, nullptr, kSourceExists, &checked)) {
        return kOsNoAttributes;
    }
    return checked.source.st_mode & S_IWUSR ? 0 : kOsAttributeReadOnly;
}

bool OsSetAttributes(const char* path, uint32_t attributes) {
    Checked checked;
    if (!Precheck("attributes", kOsErrorAccessDenied, path, nullptr, kSourceExists | kRefuseDenied,
                  &checked)) {
        return false;
    }
    mode_t mode = checked.source.st_mode & 07777;
    mode = attributes & kOsAttributeReadOnly ? mode & 07555 : mode | S_IWUSR;
    bool changed = chmod(checked.from.c_str(), mode) == 0;
    HostDurableAttributes(checked.from);
    return changed;
}

bool OsSetReadOnly(const char* path) {
    // Not among the fault points: only tests make a file read-only.
    Checked checked;
    if (!Precheck(nullptr, 0, path, nullptr, kSourceExists | kRefuseDenied, &checked)) {
        return false;
    }
    bool changed = chmod(checked.from.c_str(), checked.source.st_mode & 07555) == 0;
    HostDurableAttributes(checked.from);
    return changed;
}

bool OsCreateFolder(const char* path) {
    // An existing name is reported as such (by mkdir) before a denied folder.
    Checked checked;
    if (!Precheck("mkdir", kOsErrorAccessDenied, path, nullptr, kRefuseDeniedNew, &checked)) {
        return false;
    }
    const std::string& hostPath = checked.from;
    if (mkdir(hostPath.c_str(), 0755) != 0) {
        int e = errno;
        if (e == ENOENT) {
            HostSetError(kOsErrorPathNotFound);
        } else {
            HostSetErrorFromErrno(e);
        }
        return false;
    }
    HostDurableFolderMade(hostPath);
    return true;
}

OsFind OsFindFirst(const char* pattern, OsFindData* found) {
    std::string text(pattern);
    size_t cut = text.find_last_of('\\');
    std::string folder = cut == std::string::npos ? "." : text.substr(0, cut);
    std::string wildcard = cut == std::string::npos ? text : text.substr(cut + 1);
    if (wildcard == "*.*") {
        wildcard = "*"; // "*.*" also matches names without a dot on Windows
    }
    std::string hostFolder = HostPath(folder.c_str());
    DIR* dir = opendir(hostFolder.c_str());
    if (!dir) {
        HostSetError(kOsErrorPathNotFound);
        return kOsNoFind;
    }
    FindState* state = new FindState;
    while (struct dirent* entry = readdir(dir)) {
        if (fnmatch(wildcard.c_str(), entry->d_name, FNM_CASEFOLD) != 0) {
            continue;
        }
        if (strlen(entry->d_name) >= sizeof(OsFindData::name) || !IsExactPathName(entry->d_name)) {
            continue;
        }
        OsFindData data;
        snprintf(data.name, sizeof data.name, "%s", entry->d_name);
        std::string hostEntry = hostFolder + "/" + entry->d_name;
        data.isFolder = IsFolder(hostEntry);
        data.isLink = IsLink(hostEntry);
        state->entries.push_back(data);
    }
    closedir(dir);
    if (state->entries.empty()) {
        delete state;
        HostSetError(kOsErrorFileNotFound);
        return kOsNoFind;
    }
    *found = state->entries[0];
    state->next = 1;
    return reinterpret_cast<OsFind>(state);
}

bool OsFindNext(OsFind find, OsFindData* found) {
    FindState* state = reinterpret_cast<FindState*>(find);
    if (state->next >= state->entries.size()) {
        HostSetError(18); // ERROR_NO_MORE_FILES
        return false;
    }
    *found = state->entries[state->next++];
    return true;
}

void OsFindClose(OsFind find) {
    delete reinterpret_cast<FindState*>(find);
}

bool OsIsLink(const char* path) {
    return IsLink(HostPath(path)); // a trailing separator is gone from the host path
}

namespace {

// Makes the folders of temp (a Windows path with its trailing backslash) and
// copies it into buffer, as OsTempPath returns it.
uint32_t TempFolder(const std::string& temp, char* buffer, uint32_t size) {
    std::string prefix = HostPrefix();
    mkdir(prefix.c_str(), 0755);
    mkdir((prefix + "/drive_c").c_str(), 0755);
    for (size_t end = temp.find('\\', 3); end != std::string::npos;
         end = temp.find('\\', end + 1)) {
        mkdir(HostPath(temp.substr(0, end).c_str()).c_str(), 0755); // the folder always exists
    }
    uint32_t length = static_cast<uint32_t>(temp.size());
    if (size <= length) {
        return length + 1;
    }
    memcpy(buffer, temp.c_str(), length + 1);
    UseBackslashes(buffer); // GetTempPathW makes a full path of the variable
    return length;
}

} // namespace

uint32_t OsTempPath(char* buffer, uint32_t size) {
    // SKUPDATE_TEMP (a Windows path with its trailing backslash) is the
    // temporary folder of another account, as a process elevated with another
    // account's credentials has.
    const char* other = getenv("SKUPDATE_TEMP");
    return TempFolder(other && *other ? other : "C:\\Temp\\", buffer, size);
}

uint32_t OsSystemTempPath(char* buffer, uint32_t size) {
    return TempFolder("C:\\Windows\\Temp\\", buffer, size);
}

namespace {

// The access list of a private or protected folder is the emulation's
// private.txt: a process without administrator rights may not write there
// (elevation.cpp). Reading is never denied on the host, so the two differ only
// on Windows, where users may read a protected folder and not a private one.
bool CreateListedFolder(const char* path) {
    Checked checked;
    if (!Precheck("mkdir", kOsErrorAccessDenied, path, nullptr, kRefuseDeniedNew, &checked)) {
        return false;
    }
    if (mkdir(checked.from.c_str(), 0700) != 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    struct stat st;
    if (lstat(checked.from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        HostSetError(kOsErrorAccessDenied);
        return false;
    }
    HostAddPrivateFolder(path);
    HostDurableFolderMade(checked.from);
    return true;
}

} // namespace

bool OsCreatePrivateFolder(const char* path) {
    return CreateListedFolder(path);
}

bool OsCreateProtectedFolder(const char* path) {
    return CreateListedFolder(path);
}

OsFile OsFileCreateProtected(const char* path) {
    OsFile file = OpenExclusive("create", path, O_WRONLY | O_CREAT | O_EXCL, true);
    if (file != kOsNoFile) {
        HostAddPrivateFolder(path); // the list names a file as well as a folder
    }
    return file;
}

bool OsRemoveFolder(const char* path) {
    Checked checked;
    if (!Precheck("rmdir", kOsErrorAccessDenied, path, nullptr, kRefuseDenied, &checked)) {
        return false;
    }
    if (rmdir(checked.from.c_str()) != 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    HostRemovePrivateFolder(path);
    HostDurableFolderRemoved(checked.from);
    return true;
}

bool OsFileSeek(OsFile file, uint32_t offset) {
    if (lseek(static_cast<int>(file), static_cast<off_t>(offset), SEEK_SET) < 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    return true;
}
