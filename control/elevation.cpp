// The rule of the copy with administrator rights: it reads, writes, deletes,
// lists and follows nothing in a folder that a non-administrator can write,
// and takes no input from one. So the copy:
//   - takes its update from its own resources into a work folder of its own,
//     made new for the run where only administrators may write
//     (prepare.cpp), never the first process's work folder;
//   - takes the folder set from its command line and proves it (startup.cpp,
//     ProveInstallation): the machine's registered installation where there
//     is one, folders only administrators can change, a known build; it reads
//     no HKEY_CURRENT_USER and shows no file-open dialog;
//   - drops the users' folders (the template and dictionary folders, named by
//     the user's settings): the first process updates and restores those
//     sections as the user (users_sections.h);
//   - hands its outcome back by its exit code, which the first process records
//     in its own descriptor.
#include "control/elevation.h"

#include <cstdio>
#include <cstring>

#include "apply/backup.h"
#include "control/prepare.h"
#include "control/restart.h"
#include "control/run.h"
#include "control/run_log.h"
#include "control/undo.h"
#include "control/update_state.h"
#include "core/limits.h"
#include "core/messages.h"
#include "core/names.h"
#include "core/paths.h"
#include "platform/platform.h"

const char kElevatedCopyMarker[] = "/elevated:";
const char kCopyBackupWord[] = "/backup";

namespace {

const char kFolderSeparator = '.';
// The exit code of a copy that recorded an outcome: this mark plus its
// "ErrorCode" (at most 32767: it counts entries). 0 is no outcome.
const uint32_t kOutcomeMark = 0x10000;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Reads one folder's hexadecimal digits up to the separator or the end into
// folder; false for an odd count, a digit that is not one, a NUL byte or a
// folder that does not fit.
bool ReadHexFolder(const char** hex, char* folder) {
    size_t length = 0;
    const char* p = *hex;
    for (; *p && *p != kFolderSeparator; p += 2) {
        int high = HexDigit(p[0]);
        int low = p[1] ? HexDigit(p[1]) : -1;
        if (high < 0 || low < 0 || (high == 0 && low == 0) ||
            length + 1 >= static_cast<size_t>(kRegistryValueSize)) {
            return false;
        }
        folder[length++] = static_cast<char>(high << 4 | low);
    }
    folder[length] = 0;
    *hex = p;
    return true;
}

} // namespace

bool ElevatedCopyCommandLine(const char* commandLine, const FolderSet& folders, char* copy,
                             size_t size) {
    int length =
        snprintf(copy, size, "%s%s%s", commandLine, commandLine[0] ? " " : "", kElevatedCopyMarker);
    if (length < 0) {
        return false;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    size_t used = static_cast<size_t>(length);
    for (int id = 0; id < kSectionCount; ++id) {
        if (id > 0) {
            if (used + 1 >= size) {
                return false;
            }
            copy[used++] = kFolderSeparator;
        }
        for (const char* p = folders.folders[id]; *p; ++p) {
            if (used + 2 >= size) {
                return false;
            }
            unsigned char byte = static_cast<unsigned char>(*p);
            copy[used++] = kDigits[byte >> 4];
            copy[used++] = kDigits[byte & 15];
        }
    }
    if (used >= size) {
        return false;
    }
    copy[used] = 0;
    return true;
}

bool ReadElevatedCopyCommandLine(const char* commandLine, FolderSet* folders) {
    const char* last = commandLine;
    for (const char* p = commandLine; *p; ++p) {
        if (*p == ' ' || *p == '\t') {
            last = p + 1;
        }
    }
    size_t markerLength = sizeof kElevatedCopyMarker - 1;
    if (strncmp(last, kElevatedCopyMarker, markerLength) != 0) {
        return false;
    }
    const char* hex = last + markerLength;
    for (int id = 0; id < kSectionCount; ++id) {
        if ((id > 0 && *hex++ != kFolderSeparator) || !ReadHexFolder(&hex, folders->folders[id])) {
            memset(folders, 0, sizeof *folders);
            return false;
        }
    }
    if (*hex != 0 || folders->folders[kSectionCore][0] == 0) {
        memset(folders, 0, sizeof *folders);
        return false;
    }
    return true;
}

bool NeedsElevation() {
    if (g_state.elevatedCopy || OsCanWriteFolder(g_state.executableFolder)) {
        return false;
    }
    return OsLastError() == kOsErrorAccessDenied && !OsIsElevated();
}

uint32_t CopyExitCode() {
    char descriptor[kPathSize];
    if (!WorkFolderFile(kDescriptorName, descriptor)) {
        return 0;
    }
    int status = OsProfileInt("Status", "CurStat", 0, descriptor);
    if (status == kStatusDone || status == kStatusUndone) {
        return kOutcomeMark;
    }
    int failed = OsProfileInt("Status", "ErrorCode", 0, descriptor);
    return status == kStatusFailedEntries && failed > 0 && failed <= kLastEntryNumber
               ? kOutcomeMark + static_cast<uint32_t>(failed)
               : 0;
}

bool ReadCopyExitCode(uint32_t code, int* failed) {
    if (code < kOutcomeMark || code > kOutcomeMark + kLastEntryNumber) {
        return false;
    }
    *failed = static_cast<int>(code - kOutcomeMark);
    return true;
}

bool CopyBackupAnswer(const char* commandLine) {
    const char* last = strstr(commandLine, kElevatedCopyMarker);
    size_t length = sizeof kCopyBackupWord - 1;
    for (const char* p = commandLine; last && p + length < last; ++p) {
        if ((p == commandLine || p[-1] == ' ') && strncmp(p, kCopyBackupWord, length) == 0 &&
            p[length] == ' ') {
            return true;
        }
    }
    return false;
}

void RunElevatedCopy(const char* commandLine, UsersPass* pass) {
    // Thirteen folders of up to 1023 bytes, two digits a byte, and the
    // arguments: Windows takes command lines of up to 32767 characters.
    static char copy[32768];
    SetRunOutcome(kOutcomeRightsRefused);
    static char arguments[32768];
    bool backup = pass && !pass->undo && pass->backupOn;
    int length = snprintf(arguments, sizeof arguments, "%s%s%s", commandLine,
                          commandLine[0] && backup ? " " : "", backup ? kCopyBackupWord : "");
    if (length < 0 || static_cast<size_t>(length) >= sizeof arguments ||
        !ElevatedCopyCommandLine(arguments, g_state.folders, copy, sizeof copy)) {
        ShowStringMessage(kStringNeedsAdministrator, kOsBoxOk);
        return;
    }
    // The instance guard took the start-up mutex once; one release frees it
    // for the copy, whose guard would otherwise wait for this process forever.
    OsMutex startUp = OsMutexCreate(kStartUpMutexName);
    if (startUp != kOsNoMutex) {
        OsMutexRelease(startUp);
    }
    uint32_t exitCode = 0;
    CopyLogStart logStart;
    MarkCopyLogStart(&logStart);
    bool ran = OsRunElevatedAndWait(copy, &exitCode);
    if (!ran) {
        // Declined, or the copy could not be started: nothing in the
        // installation has changed, and this process cannot change it.
        ShowStringMessage(kStringNeedsAdministrator, kOsBoxOk);
    }
    // The work folder was this process's while the copy ran: it is emptied
    // and takes the outcome only if it still is (not a link put in its place).
    bool ours = !PathCrossesLink(g_state.workFolder);
    if (ours) {
        EmptyWorkFolder();
    }
    if (!ran) {
        // The installation's part was not applied: the users' part, one update
        // with it, goes back too.
        if (pass && !pass->undo) {
            int notApplied = g_state.total - UsersEntryCount(g_state.fileListPath, nullptr);
            FinishUsersPass(pass, notApplied > 0 ? notApplied : 1);
        }
        return;
    }
    char copyBackup[kPathSize];
    if (BackupFolderOf(InstallFolder(g_state.folders), copyBackup, sizeof copyBackup)) {
        RelayCopyLog(copyBackup, logStart);
    }
    TakeCopyOutcome(exitCode, IsUndoCommandLine(commandLine));
    // A copy that stopped early (a start-up check, no files, the user leaving
    // at the backup question) has shown why; restarting the application would
    // suggest an update that did not happen.
    int failed = 0;
    if (!ReadCopyExitCode(exitCode, &failed)) {
        return;
    }
    if (pass) {
        FinishUsersPass(pass, failed);
        failed += pass->failed;
        failed = failed < kLastEntryNumber ? failed : kLastEntryNumber;
    }
    if (ours) {
        RecordOutcome(failed);
    }
    if (g_state.silent) {
        return;
    }
    // As in a run that needs no copy, the updater holds the start-up mutex
    // while the application starts; the process's end releases it.
    if (startUp != kOsNoMutex) {
        OsMutexWait(startUp);
    }
    char application[kPathSize];
    if (JoinPath(application, sizeof application, g_state.executableFolder, kMainExecutableName)) {
        RestartApplication(application);
    }
}
