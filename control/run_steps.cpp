#include "control/run_steps.h"

#include <cstdio>
#include <cstring>

#include "apply/file_list_walk.h"
#include "apply/folder_files.h"
#include "apply/restore.h"
#include "control/restart.h"
#include "control/run_log.h"
#include "control/run_outcome.h"
#include "control/update_state.h"
#include "core/messages.h"
#include "core/names.h"
#include "core/paths.h"
#include "package/file_list.h"
#include "platform/platform.h"

namespace {

const uint32_t kPollMilliseconds = 500;

// Waits until no one else holds the mutex (wait false: false at once when
// someone does). The main thread already owns the start-up mutex when the
// instance guard took it: ownership is counted per thread, so that wait
// returns at once and the release gives back only this second acquisition.
bool WaitForMutex(const char* name, bool wait) {
    OsMutex mutex = OsMutexCreate(name);
    if (mutex == kOsNoMutex) {
        return true;
    }
    uint32_t result = wait ? OsMutexWait(mutex) : OsMutexTryWait(mutex);
    if (result != kOsWaitAcquired && result != kOsWaitAbandoned) {
        OsMutexClose(mutex);
        return false;
    }
    OsMutexRelease(mutex);
    OsMutexClose(mutex);
    return true;
}

bool Finished() {
    return g_state.doneFlag == kDoneFlagFinished;
}

} // namespace

int LogEntriesOf(SectionsWalked sections, const char* what, const char* why, const char** first) {
    SectionSpan spans[kSectionCount];
    ReadFileListWalk(g_state.fileListPath, g_state.folders, spans);
    const WorkFiles work = {g_state.workFolder, g_state.fileListPath};
    int count = 0;
    for (int id = 0; id < kSectionCount; ++id) {
        const char* folder = g_state.folders.folders[id];
        if (!spans[id].walked || !WalksSection(sections, id)) {
            continue;
        }
        RunLog("%s: %s", folder, why);
        int before = count;
        for (int number = spans[id].first; number < spans[id].first + spans[id].count; ++number) {
            char destination[kFileListNameSize] = "";
            char packed[kPathSize] = "";
            if (IsAction(ReadEntry(work, kSections[id].name, number, destination, packed,
                                   sizeof packed))) {
                RunLog("Entry %d %s: %s\\%s", number, what, folder, destination);
                ++count;
            }
        }
        if (first && !*first && count > before) {
            *first = folder;
        }
    }
    return count;
}

void EmptyWorkFolder() {
    DeleteFilesExcept(g_state.workFolder, kDescriptorName);
}

void RestartAndFinish() {
    // The elevated copy leaves the restart to the process that started it, so
    // that the application runs as the user, never elevated.
    char application[kPathSize];
    // Nor on an installation a put-back left part old, part new.
    if (!g_state.plan.silent && !g_state.plan.copy && !g_state.firstLeft.known &&
        JoinPath(application, sizeof application, InstallFolder(g_state.folders), "\\",
                 kMainExecutableName)) {
        RestartApplication(application);
    }
    OsSleep(kPollMilliseconds);
    g_state.doneFlag = kDoneFlagFinished;
}

namespace {

// What the user is told at the end of a run whose entries failed, once every
// file it changed was put back: the first failed file, why, and what to do.
void ShowFailedRunMessage() {
    const char* path;
    const char* why;
    uint32_t error;
    if (!FirstFailedEntry(&path, &error, &why)) {
        return;
    }
    if (!why) {
        switch (error) {
        case kOsErrorSharingViolation:
        case kOsErrorLockViolation:
            ShowNameMessage(kStringFileHeld, path);
            return;
        case kOsErrorDiskFull:
        case kOsErrorHandleDiskFull:
            ShowNameMessage(kStringDiskFull, path);
            return;
        case kOsErrorAccessDenied:
            ShowNameMessage(kStringAccessDenied, path);
            return;
        default:
            break;
        }
    }
    char text[512] = "";
    if (!why && error != 0 && !ReasonText(error, text, sizeof text)) {
        text[0] = 0;
    }
    ShowNamesMessage(kStringNotUpdated, path,
                     why       ? why
                     : text[0] ? text
                               : "its new version could not be made");
}

// Each file a put-back leaves, in the log with why; the first kept for the
// end message.
void LogLeftFile(const char* target, const char* why, void*) {
    uint32_t error = OsLastError();
    char text[512] = "";
    if (error != 0) {
        OsErrorText(error, text, sizeof text);
    }
    RunLog("Not put back: %s: %s%s%s", target, why, text[0] ? ": " : "", text);
    FirstFailure& first = g_state.firstLeft;
    if (!first.known) {
        first.known = true;
        snprintf(first.path, sizeof first.path, "%s", target);
        first.error = error;
        first.why = why;
    }
}

const RestoreLog kPutBackLog = {LogLeftFile, nullptr};

} // namespace

const RestoreLog* PutBackLog() {
    return &kPutBackLog;
}

void ShowNotPutBack(int unrestored) {
    const FirstFailure& first = g_state.firstLeft;
    if (first.known) {
        ShowCountNamesMessage(kStringNotPutBack, unrestored, first.path, first.why);
    } else {
        ShowCountMessage(kStringNotRestored, unrestored);
    }
}

void ShowUsersChangesLeft() {
    if (g_state.usersChangesLeft == 0) {
        return;
    }
    RunLog("Files of the users' own folders left as their user changed them: %d",
           g_state.usersChangesLeft);
    if (!g_state.plan.silent || g_state.plan.unattended) {
        ShowCountNameMessage(kStringUsersChangesLeft, g_state.usersChangesLeft,
                             g_state.firstUsersChange, kOsBoxOk);
    }
}

void ShowFailedRunEnd(int unrestored) {
    if (unrestored == 0) {
        ShowFailedRunMessage();
    } else if (unrestored > 0) {
        ShowNotPutBack(unrestored);
    }
}

int RollBack(Journal* journal, const char* what) {
    if (!journal || !JournalIsActive(journal)) {
        return -1; // no journal: nothing could have been changed
    }
    JournalBeginRollback(journal);
    int unrestored = RollBackEntries(journal, &g_state.lockWaits, g_state.folders,
                                     g_state.plan.administrator, g_state.plan.walked, PutBackLog());
    JournalEndRollback(journal, &g_state.lockWaits, unrestored);
    RunLog("%s not put back: %d", what, unrestored);
    return unrestored;
}

namespace {

// The wait for the application's running mutex, on a thread of its own: the
// main thread keeps the progress window drawn meanwhile.
uint32_t ApplicationWaiter(void*) {
    WaitForMutex(kRunningMutexName, true);
    g_state.doneFlag = kDoneFlagFinished;
    return 0;
}

} // namespace

bool WaitForApplication() {
    bool wait = !g_state.plan.unattended;
    // The main thread holds the start-up mutex since the instance guard took
    // it: this returns at once then (only an unattended run may not hold it).
    if (WaitForMutex(kStartUpMutexName, wait) && WaitForMutex(kRunningMutexName, false)) {
        return true;
    }
    if (!wait) {
        SetRunOutcome(kOutcomeApplicationRunning);
        RunLog("Sketra is running: an unattended run does not wait for it");
        return false;
    }
    if (g_state.statusText[0] == 0) {
        OsLoadString(g_state.module, kStringWaiting, g_state.statusText, sizeof g_state.statusText);
    }
    RunLog("Waiting for Sketra to quit");
    g_state.doneFlag = 0;
    RunWorker(ApplicationWaiter, nullptr);
    if (g_state.doneFlag != kDoneFlagFinished) {
        WaitForMutex(kRunningMutexName, true); // no thread: the wait is this one's
    }
    g_state.doneFlag = 0;
    RunLog("Sketra has quit");
    return true;
}

void RunWorker(OsThreadRoutine worker, void* argument) {
    if (!OsStartThread(worker, argument)) {
        return;
    }
    WaitForWorker();
}

void WaitForWorker() {
    // Only the progress window's timer brings the main thread a message: without
    // the window (silent, or it could not be made) the message loop would wait
    // for good once the worker is done, so the thread polls instead.
    if (g_state.plan.silent || !g_state.progressWindow) {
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
