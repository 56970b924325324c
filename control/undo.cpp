#include "control/undo.h"

#include "apply/backup.h"
#include "apply/restore.h"
#include "apply/undo_journal.h"
#include "control/prepare.h"
#include "control/progress.h"
#include "control/run_log.h"
#include "control/run_outcome.h"
#include "control/run_steps.h"
#include "control/startup.h"
#include "control/update_state.h"
#include "core/file_fingerprint.h"
#include "core/messages.h"
#include "core/names.h"
#include "core/paths.h"
#include "install/command_folder.h"
#include "install/folder_set.h"
#include "platform/platform.h"

namespace {

// The installation of the main executable at executable: its folder, its
// folder set (the journal names entries by section) and its backup folder.
bool FindInstallation(const char* executable) {
    return CommandFolder(executable, g_state.executableFolder, sizeof g_state.executableFolder) &&
           FolderSetOf(g_state.executableFolder, &g_state.folders) &&
           BackupFolderOf(InstallFolder(g_state.folders), g_state.backupFolder,
                          sizeof g_state.backupFolder);
}

// The copy with administrator rights: the installation of the folder set it
// was handed, checked to follow from its install folder; nothing is located.
bool HandedInstallation(char* executable) {
    const char* install = InstallFolder(g_state.folders);
    if (!ProveInstallation(g_state.folders)) {
        return false;
    }
    if (!FollowsFromItsInstallFolder(g_state.folders) ||
        !JoinPath(g_state.executableFolder, sizeof g_state.executableFolder, install, "\\") ||
        !JoinPath(executable, kPathSize, g_state.executableFolder, kMainExecutableName) ||
        !BackupFolderOf(install, g_state.backupFolder, sizeof g_state.backupFolder)) {
        SetRunOutcome(kOutcomeNotFound);
        ShowStringMessage(kStringCannotInitialize, kOsBoxOk);
        return false;
    }
    return true;
}

// Which undo the installation allows: this update's with a backup, none, or
// none because a later update changed it (its journal lies beside the
// installation, or the main executable is no longer the one this update left).
UndoFinding FindUndo(Journal* journal, const char* executable) {
    UndoFinding finding =
        JournalFindForUndo(journal, InstallFolder(g_state.folders), g_state.backupFolder);
    Fingerprint main;
    if (finding == kUndoReady && JournalRecordsMainExecutable(journal) &&
        (!FingerprintFile(&g_state.lockWaits, executable, &main) ||
         !JournalKnowsMainExecutable(journal, main))) {
        return kUndoLaterUpdate;
    }
    return finding;
}

// One message naming how many files could not be put back, or, in a run that
// is not silent, how many were; and the outcome in the descriptor.
void ReportUndoOutcome(int unrestored) {
    RunLog("Files not restored: %d of %d", unrestored, static_cast<int>(g_state.total));
    if (unrestored != 0) {
        ShowNotPutBack(unrestored);
    } else if (!g_state.plan.silent) {
        ShowCountMessage(kStringRestored, g_state.total);
    }
    RecordOutcome(unrestored);
    SetRunOutcome(unrestored != 0 ? kOutcomeFailedEntries : kOutcomeUndone);
}

uint32_t UndoWorker(void* argument) {
    Journal* journal = static_cast<Journal*>(argument);
    int unrestored = RestoreFromBackup(journal, &g_state.lockWaits, g_state.folders,
                                       g_state.backupFolder, g_state.plan.administrator,
                                       g_state.plan.walked, ProgressSetEntry, PutBackLog());
    unrestored += g_state.undoWithoutCopy;
    // A process with administrator rights puts back no users' folder other
    // users can change: what the journal records there is not restored. (The
    // copy's are the first process's, which counts its own.)
    if (g_state.plan.administrator && !g_state.plan.copy) {
        // Both counts take in records of no known section; the difference is
        // the known sections' this process does not walk.
        int left = CountJournalledEntries(journal, kWalkAll) -
                   CountJournalledEntries(journal, g_state.plan.walked);
        if (left != 0) {
            RunLog("Not restored: %d files in users' folders other users can change", left);
        }
        unrestored += left;
    }
    EmptyWorkFolder();
    ReportUndoOutcome(unrestored);
    JournalEndUndo(journal, &g_state.lockWaits, unrestored, g_state.backupFolder);
    RestartAndFinish();
    return 0;
}

} // namespace

bool StartUndo(Journal* journal) {
    if (InstanceGuard()) {
        return false;
    }
    char executable[kPathSize];
    UndoFinding finding = kUndoNoBackup;
    if (g_state.plan.copy) {
        if (!HandedInstallation(executable)) {
            return false;
        }
        finding = FindUndo(journal, executable);
    } else {
        OsFile file;
        if (!LocateMainExecutable(executable, &file)) {
            return false;
        }
        OsFileClose(file);
        SetRunOutcome(kOutcomeUndoRefused);
        if (!FindInstallation(executable)) {
            if (ShowRefusedName()) {
                SetRunOutcome(kOutcomeNotFound);
                return false;
            }
        } else if (g_state.plan.administrator && !ProveInstallation(g_state.folders)) {
            // With administrator rights, nothing of an installation is read
            // (its journal neither) before it is proven.
            return false;
        } else {
            finding = FindUndo(journal, executable);
        }
    }
    if (finding != kUndoReady) {
        // Nothing has changed, and nothing is recorded: the installation is
        // as the user left it.
        SetRunOutcome(kOutcomeUndoRefused);
        RunLog("Undo: %s", finding == kUndoLaterUpdate ? "a later update came since"
                                                       : "no backup of this update");
        ShowStringMessage(finding == kUndoLaterUpdate ? kStringUpdatedSince : kStringNoBackup,
                          kOsBoxOk);
        return false;
    }
    // The descriptor goes to the work folder, to take the outcome.
    char handed[kPathSize + 16];
    return PrepareWorkFolder(handed, sizeof handed);
}

void RunUndo(Journal* journal) {
    OsInitCommonControls();
    OsLoadString(g_state.module, kStringProgressFormat, g_state.progressFormat,
                 sizeof g_state.progressFormat);
    if (!WaitForApplication()) {
        EmptyWorkFolder();
        return;
    }
    OsLoadString(g_state.module, kStringRestoring, g_state.statusText, sizeof g_state.statusText);
    // The copy counts only its own: the first process puts back the users'
    // sections, and counts those it could not.
    g_state.total = static_cast<int16_t>(CountJournalledEntries(journal, g_state.plan.walked));
    g_state.entryNumber = 0;
    ProgressWindowOpen();
    // What the backup holds no copy of (the update changed it before it made
    // one) the undo cannot put back: said, each file in the log, before
    // anything changes; with no one to ask, nothing does.
    int withoutCopy =
        CountEntriesWithoutCopy(journal, &g_state.lockWaits, g_state.folders,
                                g_state.plan.administrator, g_state.plan.walked, PutBackLog());
    // (The copy does not say it: the first process puts back the users'
    // sections after it, which may still be to undo.)
    if (!g_state.plan.copy && withoutCopy == 0 &&
        CountEntriesToPutBack(journal, &g_state.lockWaits, g_state.folders,
                              g_state.plan.administrator, g_state.plan.walked) == 0) {
        // Undone already (or never changed): saying "restored" again would
        // claim work that was not done.
        RunLog("Undo: every file holds what it held before the update already");
        EmptyWorkFolder();
        SetRunOutcome(kOutcomeNothingToDo);
        ShowStringMessage(kStringNothingToUndo, kOsBoxOk);
        return;
    }
    if (withoutCopy > 0 && g_state.plan.silent) {
        RunLog("Undo refused: %d files have no copy from before this update", withoutCopy);
        EmptyWorkFolder();
        SetRunOutcome(kOutcomeUndoWouldBePartial);
        ShowCountNameMessage(kStringUndoWouldBePartial, withoutCopy, g_state.firstLeft.path,
                             kOsBoxOk);
        return;
    }
    int asked = withoutCopy > 0       ? ShowCountNameMessage(kStringAskPartialUndo, withoutCopy,
                                                             g_state.firstLeft.path, kOsBoxYesNo)
                : g_state.plan.silent ? kOsAnswerYes
                                      : ShowStringMessage(kStringAskRestore, kOsBoxYesNo);
    if (asked != kOsAnswerYes) {
        SetRunOutcome(kOutcomeNotFound); // cancelled
        return;
    }
    g_state.undoWithoutCopy = withoutCopy;
    if (!JournalBeginUndo(journal, InstallFolder(g_state.folders))) {
        // The journal cannot go back beside the installation (the folder
        // refuses even this process), and an undo must not run without it:
        // nothing changes, and every file it would put back is reported.
        EmptyWorkFolder();
        ReportUndoOutcome(g_state.total);
        SetRunOutcome(kOutcomeNotPrepared);
        RestartAndFinish();
        return;
    }
    RunWorker(UndoWorker, journal);
}
