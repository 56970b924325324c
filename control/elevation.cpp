#include "control/elevation.h"

#include <cstdio>
#include <cstring>

#include "control/prepare.h"
#include "control/restart.h"
#include "control/run.h"
#include "core/file_names.h"
#include "core/limits.h"
#include "core/messages.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/update_state.h"
#include "platform/platform.h"

const char kElevatedCopyMarker[] = "/elevated:";

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

} // namespace

bool ElevatedCopyCommandLine(const char* commandLine, const char* workFolder, char* copy,
                             size_t size) {
    int length =
        snprintf(copy, size, "%s%s%s", commandLine, commandLine[0] ? " " : "", kElevatedCopyMarker);
    if (length < 0) {
        return false;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    size_t used = static_cast<size_t>(length);
    for (const char* p = workFolder; *p; ++p) {
        if (used + 2 >= size) {
            return false;
        }
        unsigned char byte = static_cast<unsigned char>(*p);
        copy[used++] = kDigits[byte >> 4];
        copy[used++] = kDigits[byte & 15];
    }
    if (used >= size) {
        return false;
    }
    copy[used] = 0;
    return true;
}

bool ReadElevatedCopyCommandLine(const char* commandLine, char* workFolder, size_t size) {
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
    size_t hexLength = strlen(hex);
    size_t length = hexLength / 2;
    if (hexLength % 2 != 0 || length >= size) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        int high = HexDigit(hex[2 * i]);
        int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return false;
        }
        workFolder[i] = static_cast<char>(high << 4 | low);
    }
    workFolder[length] = 0;
    // The folder's own name, with the backslash before it.
    size_t nameLength = sizeof kWorkFolderName;
    if (length < nameLength || workFolder[length - nameLength] != '\\' ||
        !SameFileName(workFolder + length - nameLength + 1, kWorkFolderName)) {
        workFolder[0] = 0;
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

bool CopyRecordedOutcome() {
    char descriptor[kPathSize];
    if (!WorkFolderFile(kDescriptorName, descriptor)) {
        return false;
    }
    int status = OsProfileInt("Status", "CurStat", 0, descriptor);
    return status == kStatusDone || status == kStatusFailedEntries;
}

void RunElevatedCopy(const char* commandLine) {
    char copy[3 * kPathSize + sizeof kElevatedCopyMarker + 1];
    if (!ElevatedCopyCommandLine(commandLine, g_state.workFolder, copy, sizeof copy)) {
        ShowStringMessage(kStringNeedsAdministrator, kOsBoxOk);
        return;
    }
    // The instance guard took the start-up mutex once; one release frees it
    // for the copy, whose guard would otherwise wait for this process forever.
    OsMutex startUp = OsMutexCreate(kStartUpMutexName);
    if (startUp != kOsNoMutex) {
        OsMutexRelease(startUp);
    }
    if (!OsRunElevatedAndWait(copy)) {
        // Declined, or the copy could not be started: nothing in the
        // installation has changed, and this process cannot change it.
        ShowStringMessage(kStringNeedsAdministrator, kOsBoxOk);
        return;
    }
    // A copy that stopped early (a start-up check, no files, the user leaving
    // at the backup question) has shown why; restarting the application would
    // suggest an update that did not happen.
    if (g_state.silent || !CopyRecordedOutcome()) {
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
