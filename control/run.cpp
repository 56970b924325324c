#include "control/run.h"

#include <cstdio>
#include <cstring>

#include "apply/apply_sections.h"
#include "apply/backup.h"
#include "apply/folder_files.h"
#include "apply/journal.h"
#include "apply/restore.h"
#include "control/prepare.h"
#include "control/progress.h"
#include "control/restart.h"
#include "control/run_log.h"
#include "control/update_state.h"
#include "control/users_sections.h"
#include "core/messages.h"
#include "core/names.h"
#include "core/paths.h"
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

void EmptyWorkFolder() {
    DeleteFilesExcept(g_state.workFolder, kDescriptorName);
}

void RecordOutcome(int failed) {
    char descriptor[kPathSize];
    if (!WorkFolderFile(kDescriptorName, descriptor)) {
        return;
    }
    char status[16], code[16];
    bool undo = IsUndoRun();
    snprintf(status, sizeof status, "%d",
             failed != 0 ? kStatusFailedEntries
             : undo      ? kStatusUndone
                         : kStatusDone);
    OsProfileWriteString("Status", "CurStat", status, descriptor);
    if (failed != 0) {
        snprintf(code, sizeof code, "%d", failed);
        OsProfileWriteString("Status", "ErrorCode", code, descriptor);
    }
    if (undo) {
        OsProfileWriteString("Status", "Undo", "1", descriptor);
    }
}

void RestartAndFinish() {
    // The elevated copy leaves the restart to the process that started it, so
    // that the application runs as the user, never elevated.
    char application[kPathSize];
    if (!g_state.silent && !g_state.elevatedCopy &&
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
    if (!why && error != 0) {
        OsErrorText(error, text, sizeof text);
        // The system's texts end in a full stop and a line end.
        size_t length = strlen(text);
        while (length > 0 && strchr(".\r\n ", text[length - 1])) {
            text[--length] = 0;
        }
    }
    ShowNamesMessage(kStringNotUpdated, path,
                     why       ? why
                     : text[0] ? text
                               : "its new version could not be made");
}

// Puts back every entry the update applied, after a run whose entries failed:
// the installation is the build it was before the update. Returns how many
// could not be put back.
int RollBack(Journal* journal, SectionsWalked walked) {
    if (!JournalIsActive(journal)) {
        return -1; // no journal: nothing could have been changed
    }
    JournalBeginRollback(journal);
    int unrestored = RollBackEntries(journal, &g_state.lockWaits, g_state.folders,
                                     g_state.elevatedCopy != 0, walked);
    JournalEndRollback(journal, &g_state.lockWaits, unrestored);
    RunLog("Rollback: the entries applied put back; not put back: %d", unrestored);
    return unrestored;
}

} // namespace

void ShowFailedRunEnd(int unrestored) {
    if (unrestored == 0) {
        ShowFailedRunMessage();
    } else if (unrestored > 0) {
        ShowCountMessage(kStringNotRestored, unrestored);
    }
}

uint32_t WorkerMain(void* journal) {
    const char* backupFolder = g_state.backupOn ? g_state.backupFolder : nullptr;
    char descriptor[kPathSize];
    if (backupFolder && WorkFolderFile(kDescriptorName, descriptor)) {
        AppendBuildLine(backupFolder, descriptor);
    }
    const WorkFiles work = {g_state.workFolder, g_state.fileListPath};
    int failed = ApplySections(g_state.folders, work, backupFolder, static_cast<Journal*>(journal),
                               &g_state.lockWaits, g_state.elevatedCopy != 0,
                               g_state.elevatedCopy ? kWalkInstallation : kWalkAll,
                               ProgressSetEntry, RunEntryLog());
    RunLog("Entries failed: %d", failed);
    int unrestored = 0;
    if (failed != 0) {
        unrestored = RollBack(static_cast<Journal*>(journal),
                              g_state.elevatedCopy ? kWalkInstallation : kWalkAll);
    }
    EmptyWorkFolder();
    RecordOutcome(failed);
    SetRunOutcome(failed != 0 ? kOutcomeFailedEntries : kOutcomeUpdated);
    if (failed != 0) {
        ShowFailedRunEnd(unrestored);
    }
    // Only once the status is recorded: a run killed before this point is
    // finished by the next one, which records it.
    JournalFinish(static_cast<Journal*>(journal), &g_state.lockWaits, failed, g_state.backupFolder);
    RestartAndFinish();
    return 0;
}

bool WaitForApplication() {
    bool wait = !IsUnattendedRun();
    if (WaitForMutex(kStartUpMutexName, wait) && WaitForMutex(kRunningMutexName, wait)) {
        return true;
    }
    SetRunOutcome(kOutcomeApplicationRunning);
    RunLog("Sketra is running: an unattended run does not wait for it");
    return false;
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

void RunUpdate(Journal* journal) {
    char waiting[sizeof g_state.statusText];
    OsLoadString(g_state.module, kStringWaiting, waiting, sizeof waiting);
    OsProfileString("General", "Message", waiting, g_state.statusText, sizeof g_state.statusText,
                    g_state.fileListPath);

    if (!WaitForApplication()) {
        EmptyWorkFolder();
        return;
    }
    // What an earlier run of this update left to finish.
    const char* installFolder = InstallFolder(g_state.folders);
    JournalLoad(journal, installFolder);
    // Also where a journal goes with the copies it speaks of, with or without
    // a backup in this run.
    BackupFolderOf(installFolder, g_state.backupFolder, sizeof g_state.backupFolder);

    OsLoadString(g_state.module, kStringUpdating, g_state.statusText, sizeof g_state.statusText);
    // The copy asks nothing: the process that started it asked the user, and
    // handed the answer over.
    bool wanted =
        g_state.elevatedCopy
            ? g_state.backupOn != 0
            : !g_state.silent && ShowStringMessage(kStringAskBackup, kOsBoxYesNo) == kOsAnswerYes;
    g_state.backupOn = 0;
    if (wanted) {
        switch (PrepareBackupFolder(g_state.backupFolder, JournalBackupMade(journal))) {
        case kBackupOn:
            g_state.backupOn = 1;
            break;
        case kBackupOff:
            break;
        case kBackupAbandoned:
            SetRunOutcome(kOutcomeNotFound); // cancelled
            g_state.doneFlag = kDoneFlagFinished;
            return;
        }
    }
    if (!JournalBegin(journal, &g_state.lockWaits, installFolder, g_state.backupFolder,
                      g_state.backupOn != 0, g_state.elevatedCopy != 0)) {
        // Without its journal a run could not be told from the installation's
        // own changes by the next one, nor finished, nor undone: it changes
        // nothing, and every entry counts as not applied (the copy's: the
        // users' sections are the first process's, which counts its own).
        ShowStringMessage(kStringCannotRecord, kOsBoxOk);
        int notApplied =
            g_state.total -
            (g_state.elevatedCopy ? UsersEntryCount(g_state.fileListPath, nullptr) : 0);
        EmptyWorkFolder();
        RecordOutcome(notApplied > 0 ? notApplied : 0);
        SetRunOutcome(kOutcomeNotPrepared);
        RestartAndFinish();
        return;
    }
    RunWorker(WorkerMain, journal);
}
