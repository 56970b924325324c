#include "control/elevation.h"

#include <cstdio>
#include <cstring>

#include "control/restart.h"
#include "core/limits.h"
#include "core/messages.h"
#include "core/update_state.h"
#include "platform/platform.h"

const char kElevatedCopyMarker[] = "/elevated";

namespace {

const char kStartUpMutex[] = "Sketra9StartUp";
const int kStatusDone = 3;
const int kStatusFailedEntries = 4;

} // namespace

bool IsElevatedCopyCommandLine(const char* commandLine) {
    size_t length = strlen(commandLine);
    size_t markerLength = sizeof kElevatedCopyMarker - 1;
    if (length < markerLength || strcmp(commandLine + length - markerLength, kElevatedCopyMarker)) {
        return false;
    }
    if (length == markerLength) {
        return true;
    }
    char before = commandLine[length - markerLength - 1];
    return before == ' ' || before == '\t';
}

bool ElevatedCopyCommandLine(const char* commandLine, char* copy, size_t size) {
    int length = commandLine[0] ? snprintf(copy, size, "%s %s", commandLine, kElevatedCopyMarker)
                                : snprintf(copy, size, "%s", kElevatedCopyMarker);
    return length >= 0 && static_cast<size_t>(length) < size;
}

bool NeedsElevation() {
    if (g_state.elevatedCopy || OsCanWriteFolder(g_state.executableFolder)) {
        return false;
    }
    return OsLastError() == kOsErrorAccessDenied && !OsIsElevated();
}

bool CopyRecordedOutcome() {
    char descriptor[kPathSize + 16];
    snprintf(descriptor, sizeof descriptor, "%sSKUpdate.ini", g_state.workFolder);
    int status = OsProfileInt("Status", "CurStat", 0, descriptor);
    return status == kStatusDone || status == kStatusFailedEntries;
}

void RunElevatedCopy(const char* commandLine) {
    char copy[kPathSize + sizeof kElevatedCopyMarker + 1];
    if (!ElevatedCopyCommandLine(commandLine, copy, sizeof copy)) {
        ShowStringMessage(kStringNeedsAdministrator, kOsBoxOk);
        return;
    }
    // The instance guard took the start-up mutex once; one release frees it
    // for the copy, whose guard would otherwise wait for this process forever.
    OsMutex startUp = OsMutexCreate(kStartUpMutex);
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
    char application[kPathSize + 16];
    snprintf(application, sizeof application, "%sSketra9.exe", g_state.executableFolder);
    RestartApplication(application);
}
