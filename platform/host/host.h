// Internals shared by the host backend's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// The emulated machine's root folder: $SKUPDATE_PREFIX, or ~/.skupdate.
std::string HostPrefix();
// SKUPDATE_ANSWERS without the answers this process has used.
std::string HostAnswersLeft();

// Maps a Windows path onto the host: "X:\..." lies under <prefix>/drive_x/, a
// path starting with a backslash under drive_c, anything else relative to the
// current folder. Components are matched without regard to case where the host
// has them in other letter case; "." and ".." are folded as Windows does.
std::string HostPath(const char* windowsPath);

void HostSetError(uint32_t code);
// Sets the Windows error code that stands for errno value e.
void HostSetErrorFromErrno(int e);

// A file's read-only attribute is its owner write bit (root ignores the bits,
// so the backend checks this itself where Windows would refuse).
bool HostIsReadOnly(const std::string& hostPath);

// Opens hostPath to write (toAppend: to append to, O_APPEND), created when
// absent, by OsFileOpenAppend's rule: a file with more than one name, or a
// symbolic link, gives its name to a new file, whose descriptor is returned.
// -1 on failure, with the error set. No fault is injected here (log.cpp).
int HostOpenOwnFile(const std::string& hostPath, bool toAppend);
// True when the emulated machine denies this process writes at hostPath (see
// elevation.cpp); then the error is access denied.
bool HostWriteDenied(const std::string& hostPath);
// Adds a Windows folder to <prefix>/private.txt: a folder only administrators
// may write, as a folder made with such an access list is on Windows.
void HostAddPrivateFolder(const char* windowsPath);
// Takes a removed folder off that list.
void HostRemovePrivateFolder(const char* windowsPath);
// A renamed file keeps its access list, as on Windows: the list's line for
// from names to now, and a line for the file it replaced is gone (Windows
// paths).
void HostMovePrivateMark(const char* from, const char* to);
// The process's exit code, all 32 bits, to the process that started it with
// rights (SKUPDATE_EXIT_FD names the pipe; a host exit status has 8 bits).
void HostReportExitCode(uint32_t code);

// Compares two names, folding only A-Z onto a-z as the file system does.
bool HostSameName(const char* a, const char* b);

// Appends a line to <prefix>/messages.log, the record of what the user was shown.
void HostLogMessage(const std::string& line);

// Takes the module's resources from the archive at the end of another file (for
// tests, whose own executable carries none).
void HostUseResourcesOf(const std::string& hostPath);

// What the progress window shows (for tests).
struct HostDialogView {
    bool exists = false;
    std::string status;
    std::string count;
    int low = 0;
    int high = 0;
    int position = 0;
    uint32_t timerPeriod = 0;
};
HostDialogView HostProgressDialogView();
// The icon of the last message box shown (or answered for an unattended run).
OsBoxIcon HostLastBoxIcon();
// Forgets the window (between tests; the updater never closes it).
void HostCloseProgressDialog();

// Splits a command line into arguments the way Windows programs do.
std::vector<std::string> HostSplitCommandLine(const char* commandLine);

// True when this call of the file operation must fail (fault injection for
// tests, see fault.cpp); also logs the operation and may end the process.
bool HostFault(const char* operation, const char* path);
// True when a standard user may change what stands at windowsPath: it lies in
// no folder denied.txt denies to users (but a "~" one, whose owner can grant
// himself the rights back) and in no private folder.
bool HostUserMayChange(const char* windowsPath);
// The same for an operation on an open file (read, write, flush); a write
// passes its bytes, whose first word (kLoggedWordSize letters at most) the log
// names.
const size_t kLoggedWordSize = 16;
bool HostFaultOnFile(const char* operation, int fd, const void* bytes = nullptr, size_t size = 0);
// How many of wanted bytes still fit on the emulated disk (all of them unless
// SKUPDATE_DISK_FULL_AFTER is set); the bytes granted count as written.
uint64_t HostDiskRoom(uint64_t wanted);
// The power-loss mirror (durable.cpp, SKUPDATE_DURABLE): each call follows
// an operation that succeeded. A flush of an open file or of a file by name; a
// rename of a file or a folder (kept only if the source's data was flushed); a
// delete, a new or removed folder, changed attributes, a hard link made.
void HostDurableFlushed(int fd);
void HostDurableFlushedPath(const std::string& hostPath);
void HostDurableRenamed(const std::string& from, const std::string& to);
void HostDurableDeleted(const std::string& hostPath);
void HostDurableFolderMade(const std::string& hostPath);
void HostDurableFolderRemoved(const std::string& hostPath);
void HostDurableAttributes(const std::string& hostPath);
void HostDurableLinked(const std::string& existing, const std::string& name);
// The scanner stand-in (SKUPDATE_SCANNER, fault.cpp): called as the process is
// about to close fd.
void HostScanClosedFile(int fd);
// Starts the counts of calls and bytes afresh (tests run many cases in one process).
void HostResetFaults();
