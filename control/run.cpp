#include "control/run.h"

#include <cstdio>

#include "apply/apply_sections.h"
#include "apply/backup.h"
#include "apply/folder_files.h"
#include "apply/journal.h"
#include "control/restart.h"
#include "core/messages.h"
#include "core/update_state.h"
#include "platform/platform.h"

namespace {

const char kStartUpMutex[] = "Sketra9StartUp";
const char kRunningMutex[] = "Sketra8PatchableRunning";
const char kDescriptorName[] = "SKUpdate.ini";
const uint32_t kPollMilliseconds = 500;

// Waits until no one else holds the mutex. The main thread already owns the
// start-up mutex when the instance guard took it: ownership is counted per
// thread, so that wait returns at once and the release gives back only this
// second acquisition.
void WaitForMutex(const char* name) {
    OsMutex mutex = OsMutexCreate(name);
    if (mutex == kOsNoMutex) {
        return;
    }
    OsMutexWait(mutex);
    OsMutexRelease(mutex);
    OsMutexClose(mutex);
}

bool Finished() {
    return g_state.doneFlag == kDoneFlagFinished;
}

} // namespace

void EmptyWorkFolder() {
    DeleteFilesExcept(g_state.workFolder, kDescriptorName);
}

void RecordOutcome(const char* descriptor, int result) {
    if (result != 0) {
        char code[16];
        snprintf(code, sizeof code, "%d", result);
        OsProfileWriteString("Status", "CurStat", "4", descriptor);
        OsProfileWriteString("Status", "ErrorCode", code, descriptor);
    } else {
        OsProfileWriteString("Status", "CurStat", "3", descriptor);
    }
}

void RestartAndFinish() {
    // The elevated copy leaves the restart to the process that started it, so
    // that the application runs as the user, never elevated.
    if (!g_state.silent && !g_state.elevatedCopy) {
        char application[kPathSize];
        snprintf(application, sizeof application, "%s\\Sketra9.exe", g_state.installFolder);
        RestartApplication(application);
    }
    OsSleep(kPollMilliseconds);
    g_state.doneFlag = kDoneFlagFinished;
}

uint32_t WorkerMain(void*) {
    char descriptor[kPathSize + 16];
    snprintf(descriptor, sizeof descriptor, "%s%s", g_state.workFolder, kDescriptorName);
    if (g_state.backupOn) {
        AppendBuildLine(descriptor);
    }
    int result = ApplySections();
    EmptyWorkFolder();
    RecordOutcome(descriptor, result);
    // Only once the status is recorded: a run killed before this point is
    // finished by the next one, which records it.
    JournalFinish(result);
    RestartAndFinish();
    return 0;
}

void WaitForApplication() {
    WaitForMutex(kStartUpMutex);
    WaitForMutex(kRunningMutex);
}

void RunWorker(OsThreadRoutine worker) {
    if (!OsStartThread(worker, nullptr)) {
        return;
    }
    WaitForWorker();
}

void WaitForWorker() {
    // Only the progress window's timer brings the main thread a message: without
    // the window (silent, or it could not be made) the message loop would wait
    // for good once the worker is done, so the thread polls instead.
    if (g_state.silent || !g_state.progressWindow) {
        while (!Finished()) {
            OsSleep(kPollMilliseconds);
        }
        return;
    }
    OsMessage message;
    for (;;) {
        int got = OsGetMessage(&message);
        if (got == 0 || Finished()) {
            break;
        }
        if (got > 0) { // an error result is not a message to dispatch, and does not end the loop
            OsDispatchMessage(&message);
        }
    }
}

void RunUpdate() {
    char waiting[sizeof g_state.statusText];
    OsLoadString(g_state.module, kStringWaiting, waiting, sizeof waiting);
    OsProfileString("General", "Message", waiting, g_state.statusText, sizeof g_state.statusText,
                    g_state.fileListPath);

    WaitForApplication();
    JournalLoad(g_state.installFolder); // what an earlier run of this update left to finish

    OsLoadString(g_state.module, kStringUpdating, g_state.statusText, sizeof g_state.statusText);
    if (g_state.silent) {
        g_state.backupOn = 0;
    } else if (ShowStringMessage(kStringAskBackup, kOsBoxYesNo) == kOsAnswerYes) {
        PrepareBackupFolder();
    } else {
        g_state.backupOn = 0;
    }

    if (Finished()) {
        return;
    }
    JournalBegin(g_state.backupOn != 0);
    RunWorker(WorkerMain);
}
