#include "control/users_sections.h"

#include "apply/apply_sections.h"
#include "apply/backup.h"
#include "apply/file_list_walk.h"
#include "apply/restore.h"
#include "apply/undo_journal.h"
#include "control/prepare.h"
#include "control/progress.h"
#include "control/run_log.h"
#include "control/run_outcome.h"
#include "control/run_steps.h"
#include "control/update_state.h"
#include "core/messages.h"
#include "package/update_id.h"
#include "platform/platform.h"

namespace {

const char kUsersRollBack[] = "Rollback of the users' sections:";

uint32_t UsersWorker(void* argument) {
    const WorkFiles work = {g_state.workFolder, g_state.fileListPath};
    g_state.usersPass.failed =
        ApplySections(g_state.folders, work, g_state.backupOn ? g_state.plan.usersBackup : nullptr,
                      static_cast<Journal*>(argument), &g_state.lockWaits, false,
                      g_state.plan.walked, ProgressSetEntry, RunEntryLog());
    g_state.doneFlag = kDoneFlagFinished;
    return 0;
}

// Puts back the users' sections that the users' own journal records.
int UndoUsersJournal() {
    const RunPlan& plan = g_state.plan;
    if (plan.usersRecords[0] == 0) {
        return 0;
    }
    Journal* users = NewJournal(ThisUpdateId(g_state.module));
    if (!users) {
        return 0;
    }
    int unrestored = 0;
    if (JournalFindForUndo(users, plan.usersRecords, plan.usersBackup) == kUndoReady) {
        if (JournalBeginUndo(users, plan.usersRecords)) {
            unrestored =
                RestoreFromBackup(users, &g_state.lockWaits, g_state.folders, plan.usersBackup,
                                  false, plan.walked, nullptr, PutBackLog());
            JournalEndUndo(users, &g_state.lockWaits, unrestored, plan.usersBackup);
        } else {
            unrestored = CountJournalledEntries(users);
        }
    }
    FreeJournal(users);
    return unrestored;
}

} // namespace

bool RunUsersPass(const char* handed, Journal* journal) {
    const RunPlan& plan = g_state.plan;
    UsersPassRecord& pass = g_state.usersPass;
    if (!PrepareRun(g_state.module, handed)) {
        return false;
    }
    // The one backup question of the run: the copy takes this answer.
    g_state.backupOn =
        !plan.silent && ShowStringMessage(kStringAskBackup, kOsBoxYesNo) == kOsAnswerYes;
    if (plan.usersRecords[0] == 0) {
        return true;
    }
    WaitForApplication();
    JournalLoad(journal, plan.usersRecords);
    if (g_state.backupOn) {
        switch (PrepareBackupFolder(plan.usersBackup, JournalBackupMade(journal), false)) {
        case kBackupOn:
            break;
        case kBackupOff:
            g_state.backupOn = 0;
            break;
        case kBackupAbandoned:
            return false;
        }
    }
    if (!JournalBegin(journal, &g_state.lockWaits, plan.usersRecords, plan.usersBackup,
                      g_state.backupOn != 0)) {
        // A folder the user may not write (his settings may name any): the
        // users' entries fail, unapplied, and the installation is updated.
        pass.failed = LogEntriesOf(plan.walked, "not applied",
                                   "the users' journal cannot be written in their records folder");
        return true;
    }
    g_state.doneFlag = 0;
    RunWorker(UsersWorker, journal);
    pass.ran = true;
    if (pass.failed != 0) {
        // The users' part and the copy's are one update: with the users' part
        // failed the copy is not started, and what the users' part changed
        // goes back.
        int unrestored = RollBack(journal, kUsersRollBack);
        JournalFinish(journal, &g_state.lockWaits, pass.failed, plan.usersBackup);
        EmptyWorkFolder();
        RecordOutcome(pass.failed);
        SetRunOutcome(kOutcomeFailedEntries);
        ShowFailedRunEnd(unrestored);
        RestartAndFinish();
        return false;
    }
    return true;
}

void FinishUsersPass(Journal* journal, int copyFailed) {
    UsersPassRecord& pass = g_state.usersPass;
    if (!pass.ran) {
        return;
    }
    int unfinished = pass.failed;
    if (copyFailed != 0) {
        // The copy put back its part (or changed nothing): this part goes
        // back with it, and the users' journal stays for the next run.
        int unrestored = RollBack(journal, kUsersRollBack);
        pass.failed += unrestored > 0 ? unrestored : 0;
        unfinished = pass.failed + copyFailed;
    }
    JournalFinish(journal, &g_state.lockWaits, unfinished, g_state.plan.usersBackup);
}

void FinishUsersOnlyRun(Journal* journal) {
    UsersPassRecord& pass = g_state.usersPass;
    RunLog("The installation holds this update (a run with administrator rights applied it): "
           "the users' folders alone are updated");
    FinishUsersPass(journal, 0);
    EmptyWorkFolder();
    RecordOutcome(pass.failed);
    SetRunOutcome(pass.failed != 0 ? kOutcomeFailedEntries : kOutcomeUpdated);
    if (pass.failed == 0) {
        ShowUsersChangesLeft();
    }
    RestartAndFinish();
}

void UndoUsersSections(Journal* journal) {
    UsersPassRecord& pass = g_state.usersPass;
    pass.failed =
        RestoreFromBackup(journal, &g_state.lockWaits, g_state.folders, g_state.backupFolder, false,
                          g_state.plan.walked, nullptr, PutBackLog()) +
        UndoUsersJournal();
    if (pass.failed != 0) {
        ShowNotPutBack(pass.failed);
    }
}
