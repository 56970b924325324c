// The updater's entry: start-up checks and work folder, a copy with
// administrator rights when the installation needs one, preparation, run.
#include "apply/journal.h"
#include "control/elevation.h"
#include "control/prepare.h"
#include "control/run.h"
#include "control/run_log.h"
#include "control/startup.h"
#include "control/undo.h"
#include "control/update_state.h"
#include "control/users_sections.h"
#include "core/messages.h"
#include "install/folder_set.h"
#include "package/update_id.h"
#include "platform/platform.h"

namespace {

void Run(const char* commandLine, Journal* journal) {
    if (IsUndoCommandLine(commandLine)) {
        RunUndo(commandLine, journal);
        return;
    }
    char handed[kPathSize + 16];
    if (!StartUp(handed, sizeof handed, journal)) {
        return;
    }
    // After the work folder, which lies in the user's temporary folder, and
    // before the run writes anything into the installation. The folder set is
    // built here, as the user: the copy asks nothing.
    if (NeedsElevation()) {
        if (!BuildFolderSet(&g_state.folders)) {
            SetRunOutcome(kOutcomeNotFound);
            if (!ShowRefusedName()) {
                ShowStringMessage(kStringCannotInitialize, kOsBoxOk);
            }
            return;
        }
        // Nothing changes where the copy would refuse: the same proof, before
        // the user's own folders are touched.
        static UsersPass pass;
        if (!ProveInstallation(g_state.folders) || !RunUsersPass(handed, journal, &pass)) {
            return;
        }
        RunElevatedCopy(commandLine, &pass);
        return;
    }
    if (PrepareRun(g_state.module, handed)) {
        RunUpdate(journal);
    }
}

} // namespace

uint32_t UpdaterMain(OsModule module, const char* commandLine) {
    ResetUpdateState();
    g_state.module = module;
    // The silent flag, and the copy started for administrator rights, which
    // works on the folder set the process that started it handed over.
    RunLogStart(commandLine);
    if (g_state.elevatedCopy) {
        g_state.backupOn = CopyBackupAnswer(commandLine) ? 1 : 0;
        // The user's own folders are the user's process's to update: the copy
        // never walks them, whatever it was handed.
        for (int id = 0; id < kSectionCount; ++id) {
            if (IsUsersSection(id)) {
                g_state.folders.folders[id][0] = 0;
            }
        }
    }
    Journal* journal = NewJournal(ThisUpdateId(module));
    if (!journal) {
        ShowStringMessage(kStringCannotInitialize, kOsBoxOk);
        return RunLogEnd();
    }
    Run(commandLine, journal);
    FreeJournal(journal);
    if (!g_state.elevatedCopy) {
        return RunLogEnd();
    }
    // The copy's outcome goes back by its exit code; its work folder goes.
    uint32_t outcome = CopyExitCode();
    if (outcome == 0) {
        outcome = CopyStoppedExitCode();
    }
    RunLogCopyEnd(outcome);
    RemovePrivateWorkFolder();
    return outcome;
}
