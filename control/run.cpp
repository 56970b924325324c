#include "control/run.h"

#include "apply/apply_sections.h"
#include "apply/backup.h"
#include "apply/file_list_walk.h"
#include "apply/journal.h"
#include "control/file_holders.h"
#include "control/progress.h"
#include "control/run_log.h"
#include "control/run_outcome.h"
#include "control/run_plan.h"
#include "control/run_steps.h"
#include "control/update_state.h"
#include "core/messages.h"
#include "core/names.h"
#include "platform/platform.h"

namespace {

// The entries a process with administrator rights leaves: those of the users'
// folders other users can change (run_plan.h), each named in the log. Returns
// how many, and in *first the first folder left; 0 for a process that leaves
// none, or leaves them to another (the copy's are the first process's).
int LogEntriesLeft(const char** first) {
    const RunPlan& plan = g_state.plan;
    if (!plan.administrator || plan.copy) {
        return 0;
    }
    return LogEntriesOf(kWalkUsers & ~plan.walked, "left as it was",
                        "users other than administrators can change this folder: its entries "
                        "are the user's own run's",
                        first);
}

} // namespace

uint32_t WorkerMain(void* argument) {
    Journal* journal = static_cast<Journal*>(argument);
    const char* backupFolder = g_state.backupOn ? g_state.backupFolder : nullptr;
    char descriptor[kPathSize];
    if (backupFolder && WorkFolderFile(kDescriptorName, descriptor)) {
        AppendBuildLine(backupFolder, descriptor);
    }
    const WorkFiles work = {g_state.workFolder, g_state.fileListPath};
    int failed = ApplySections(g_state.folders, work, backupFolder, journal, &g_state.lockWaits,
                               g_state.plan.administrator, g_state.plan.walked, ProgressSetEntry,
                               RunEntryLog());
    RunLog("Entries failed: %d", failed);
    int unrestored = 0;
    if (failed != 0) {
        unrestored = RollBack(journal, "Rollback: the entries applied put back;");
    }
    // The installation's part is whole; the users' folders left are still to
    // be updated, so the run is not "updated" and its record says how many.
    const char* firstLeft = nullptr;
    int left = failed == 0 ? LogEntriesLeft(&firstLeft) : 0;
    EmptyWorkFolder();
    RecordOutcome(failed != 0 ? failed : left);
    SetRunOutcome(failed != 0 ? kOutcomeFailedEntries
                  : left != 0 ? kOutcomeUsersFoldersLeft
                              : kOutcomeUpdated);
    if (failed != 0) {
        ShowFailedRunEnd(unrestored);
    } else if (left != 0) {
        ShowNameMessage(kStringUsersFolderLeft, firstLeft);
    } else {
        ShowUsersChangesLeft();
    }
    // Only once the status is recorded: a run killed before this point is
    // finished by the next one, which records it.
    if (left != 0) {
        JournalFinishLeavingUsers(journal, &g_state.lockWaits, left);
    } else {
        JournalFinish(journal, &g_state.lockWaits, failed, g_state.backupFolder);
    }
    RestartAndFinish();
    return 0;
}

void RunUpdate(Journal* journal) {
    char waiting[sizeof g_state.statusText];
    OsLoadString(g_state.module, kStringWaiting, waiting, sizeof waiting);
    OsProfileString("General", "Message", waiting, g_state.statusText, sizeof g_state.statusText,
                    g_state.fileListPath);

    if (!WaitForApplication() || !NoProgramHoldsTheFiles()) {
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
                                    g_state.plan.administrator)) {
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
                      g_state.backupOn != 0, g_state.plan.administrator)) {
        // Without its journal a run could not be told from the installation's
        // own changes by the next one, nor finished, nor undone: it changes
        // nothing, and every entry it walks counts as not applied (the copy's
        // leaves the users' sections to the first process, which counts its
        // own).
        ShowStringMessage(kStringCannotRecord, kOsBoxOk);
        int notApplied = g_state.total -
                         SectionEntryCount(g_state.fileListPath, kWalkAll & ~g_state.plan.walked);
        EmptyWorkFolder(); // the file list with it
        RecordOutcome(notApplied > 0 ? notApplied : 0);
        SetRunOutcome(kOutcomeNotPrepared);
        RestartAndFinish();
        return;
    }
    RunWorker(WorkerMain, journal);
}
