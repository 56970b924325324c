#include "control/users_sections.h"

#include <cstring>

#include "apply/apply_sections.h"
#include "apply/backup.h"
#include "apply/restore.h"
#include "apply/undo_journal.h"
#include "control/prepare.h"
#include "control/progress.h"
#include "control/run.h"
#include "control/run_log.h"
#include "control/update_state.h"
#include "core/messages.h"
#include "core/paths.h"
#include "platform/platform.h"

namespace {

uint32_t UsersWorker(void* argument) {
    UsersPass* pass = static_cast<UsersPass*>(argument);
    const WorkFiles work = {g_state.workFolder, g_state.fileListPath};
    pass->failed = ApplySections(pass->folders, work, pass->backupOn ? pass->backupFolder : nullptr,
                                 pass->journal, &g_state.lockWaits, false, kWalkUsers,
                                 ProgressSetEntry, RunEntryLog());
    g_state.doneFlag = kDoneFlagFinished;
    return 0;
}

} // namespace

bool UsersRecordsFolder(const FolderSet& set, char* recordsFolder, char* backupFolder) {
    const char* records = set.folders[kSectionTemplate][0] ? set.folders[kSectionTemplate]
                                                           : set.folders[kSectionDict];
    recordsFolder[0] = backupFolder[0] = 0;
    if (records[0] == 0) {
        return true;
    }
    size_t length = strlen(records);
    if (length >= kPathSize) {
        return false;
    }
    memcpy(recordsFolder, records, length + 1);
    return BackupFolderOf(recordsFolder, backupFolder, kPathSize);
}

namespace {

// Puts back what the users' pass applied (this run's and an earlier run's);
// returns how many could not be.
int RollBackUsersPass(UsersPass* pass) {
    JournalBeginRollback(pass->journal);
    int unrestored =
        RollBackEntries(pass->journal, &g_state.lockWaits, pass->folders, false, kWalkUsers);
    JournalEndRollback(pass->journal, &g_state.lockWaits, unrestored);
    RunLog("Rollback of the users' sections: not put back: %d", unrestored);
    return unrestored;
}

// A pass over the users' sections of the shared state's folder set, for
// journal; false (shown) when their records folder does not fit.
bool StartUsersPass(Journal* journal, bool undo, UsersPass* pass) {
    memset(pass, 0, sizeof *pass);
    pass->journal = journal;
    pass->undo = undo;
    for (int id = 0; id < kSectionCount; ++id) {
        if (IsUsersSection(id)) {
            memcpy(pass->folders.folders[id], g_state.folders.folders[id], kRegistryValueSize);
        }
    }
    if (!UsersRecordsFolder(pass->folders, pass->recordsFolder, pass->backupFolder)) {
        ShowStringMessage(kStringCannotInitialize, kOsBoxOk);
        return false;
    }
    return true;
}

} // namespace

int UsersEntryCount(const char* fileList, const FolderSet* known) {
    int count = 0;
    for (int id = 0; id < kSectionCount; ++id) {
        if (IsUsersSection(id) && (!known || known->folders[id][0])) {
            int entries = OsProfileInt(kSections[id].name, "NumFiles", 0, fileList);
            count += entries > 0 ? entries : 0;
        }
    }
    return count;
}

bool RunUsersPass(const char* handed, Journal* journal, UsersPass* pass) {
    if (!StartUsersPass(journal, false, pass)) {
        return false;
    }
    if (!PrepareRun(g_state.module, handed)) {
        return false;
    }
    // The one backup question of the run: the copy takes this answer.
    pass->backupOn =
        !g_state.silent && ShowStringMessage(kStringAskBackup, kOsBoxYesNo) == kOsAnswerYes;
    if (pass->recordsFolder[0] == 0) {
        return true;
    }
    WaitForApplication();
    JournalLoad(journal, pass->recordsFolder);
    if (pass->backupOn) {
        switch (PrepareBackupFolder(pass->backupFolder, JournalBackupMade(journal))) {
        case kBackupOn:
            break;
        case kBackupOff:
            pass->backupOn = false;
            break;
        case kBackupAbandoned:
            return false;
        }
    }
    if (!JournalBegin(journal, &g_state.lockWaits, pass->recordsFolder, pass->backupFolder,
                      pass->backupOn)) {
        // A folder the user may not write (his settings may name any): the
        // users' entries fail, unapplied, and the installation is updated.
        pass->failed = UsersEntryCount(g_state.fileListPath, &pass->folders);
        return true;
    }
    g_state.doneFlag = 0;
    RunWorker(UsersWorker, pass);
    pass->ran = true;
    if (pass->failed != 0) {
        // The users' part and the copy's are one update: with the users' part
        // failed the copy is not started, and what the users' part changed
        // goes back.
        int unrestored = RollBackUsersPass(pass);
        JournalFinish(journal, &g_state.lockWaits, pass->failed, pass->backupFolder);
        EmptyWorkFolder();
        RecordOutcome(pass->failed);
        SetRunOutcome(kOutcomeFailedEntries);
        ShowFailedRunEnd(unrestored);
        RestartAndFinish();
        return false;
    }
    return true;
}

bool PrepareUsersUndo(Journal* installJournal, UsersPass* pass) {
    return StartUsersPass(installJournal, true, pass);
}

namespace {

// Puts back the users' sections that the users' own journal records.
int UndoUsersJournal(UsersPass* pass) {
    if (pass->recordsFolder[0] == 0) {
        return 0;
    }
    Journal* users = NewJournal(JournalUpdateId(pass->journal));
    if (!users) {
        return 0;
    }
    int unrestored = 0;
    if (JournalFindForUndo(users, pass->recordsFolder, pass->backupFolder) == kUndoReady) {
        if (JournalBeginUndo(users, pass->recordsFolder)) {
            unrestored = RestoreFromBackup(users, &g_state.lockWaits, pass->folders,
                                           pass->backupFolder, false, kWalkUsers);
            JournalEndUndo(users, &g_state.lockWaits, unrestored, pass->backupFolder);
        } else {
            unrestored = CountJournalledEntries(users);
        }
    }
    FreeJournal(users);
    return unrestored;
}

} // namespace

void FinishUsersPass(UsersPass* pass, int copyFailed) {
    if (!pass->undo) {
        if (!pass->ran) {
            return;
        }
        int unfinished = pass->failed;
        if (copyFailed != 0) {
            // The copy put back its part (or changed nothing): this part goes
            // back with it, and the users' journal stays for the next run.
            pass->failed += RollBackUsersPass(pass);
            unfinished = pass->failed + copyFailed;
        }
        JournalFinish(pass->journal, &g_state.lockWaits, unfinished, pass->backupFolder);
        return;
    }
    pass->failed = RestoreFromBackup(pass->journal, &g_state.lockWaits, pass->folders,
                                     g_state.backupFolder, false, kWalkUsers) +
                   UndoUsersJournal(pass);
    if (pass->failed != 0) {
        ShowCountMessage(kStringNotRestored, pass->failed);
    }
}
