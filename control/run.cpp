#include "control/run.h"

#include "apply/apply_sections.h"
#include "apply/backup.h"
#include "apply/file_list_walk.h"
#include "apply/journal.h"
#include "control/progress.h"
#include "control/run_log.h"
#include "control/run_outcome.h"
#include "control/run_steps.h"
#include "control/update_state.h"
#include "core/messages.h"
#include "core/names.h"
#include "platform/platform.h"

uint32_t WorkerMain(void* argument) {
    Journal* journal = static_cast<Journal*>(argument);
    const char* backupFolder = g_state.backupOn ? g_state.backupFolder : nullptr;
    char descriptor[kPathSize];
    if (backupFolder && WorkFolderFile(kDescriptorName, descriptor)) {
        AppendBuildLine(backupFolder, descriptor);
    }
    const WorkFiles work = {g_state.workFolder, g_state.fileListPath};
    int failed =
        ApplySections(g_state.folders, work, backupFolder, journal, &g_state.lockWaits,
                      g_state.plan.copy, g_state.plan.walked, ProgressSetEntry, RunEntryLog());
    RunLog("Entries failed: %d", failed);
    int unrestored = 0;
    if (failed != 0) {
        unrestored = RollBack(journal, "Rollback: the entries applied put back;");
    }
    EmptyWorkFolder();
    RecordOutcome(failed);
    SetRunOutcome(failed != 0 ? kOutcomeFailedEntries : kOutcomeUpdated);
    if (failed != 0) {
        ShowFailedRunEnd(unrestored);
    }
    // Only once the status is recorded: a run killed before this point is
    // finished by the next one, which records it.
    JournalFinish(journal, &g_state.lockWaits, failed, g_state.backupFolder);
    RestartAndFinish();
    return 0;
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
    bool wanted = g_state.plan.copy
                      ? g_state.plan.copyBackup
                      : !g_state.plan.silent &&
                            ShowStringMessage(kStringAskBackup, kOsBoxYesNo) == kOsAnswerYes;
    g_state.backupOn = 0;
    if (wanted) {
        switch (PrepareBackupFolder(g_state.backupFolder, JournalBackupMade(journal),
                                    g_state.plan.copy)) {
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
                      g_state.backupOn != 0, g_state.plan.copy)) {
        // Without its journal a run could not be told from the installation's
        // own changes by the next one, nor finished, nor undone: it changes
        // nothing, and every entry it walks counts as not applied (the copy's
        // leaves the users' sections to the first process, which counts its
        // own).
        ShowStringMessage(kStringCannotRecord, kOsBoxOk);
        int notApplied =
            g_state.total - (g_state.plan.copy ? UsersEntryCount(g_state.fileListPath) : 0);
        EmptyWorkFolder(); // the file list with it
        RecordOutcome(notApplied > 0 ? notApplied : 0);
        SetRunOutcome(kOutcomeNotPrepared);
        RestartAndFinish();
        return;
    }
    RunWorker(WorkerMain, journal);
}
