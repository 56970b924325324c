// The updater's entry: the run's plan read from the command line, the log
// opened where it says, then the start (the checks and the work folder), a
// copy with administrator rights when the installation needs one, and the run
// itself. Which process walks which sections is decided here and in the plan
// (run_plan.h), nowhere else.
#include "control/entry.h"

#include "control/elevation.h"
#include "control/prepare.h"
#include "control/run.h"
#include "control/run_log.h"
#include "control/run_outcome.h"
#include "control/run_plan.h"
#include "control/startup.h"
#include "control/undo.h"
#include "control/update_state.h"
#include "control/users_sections.h"
#include "core/messages.h"
#include "install/folder_set.h"
#include "package/update_id.h"
#include "platform/platform.h"

namespace {

// The part of the run this process leaves to the copy with administrator
// rights: the folder set, the copy's proof held here first, the plan turned
// to the users' sections and (an update) those applied as the user, then the
// copy. handed: the work folder's text.
void LeaveToCopy(const char* handed, Journal* journal) {
    RunPlan& plan = g_state.plan;
    // The folder set is built here, as the user: the copy asks nothing. An
    // undo found its installation's already.
    if (plan.mode == kRunUpdate && !BuildFolderSet(&g_state.folders)) {
        SetRunOutcome(kOutcomeNotFound);
        if (!ShowRefusedName()) {
            ShowStringMessage(kStringCannotInitialize, kOsBoxOk);
        }
        return;
    }
    // Nothing changes where the copy would refuse: the same proof, before
    // the user's own folders are touched.
    if (!ProveInstallation(g_state.folders)) {
        return;
    }
    if (!PlanUsersPass(g_state.folders, &plan)) {
        ShowStringMessage(kStringCannotInitialize, kOsBoxOk);
        return;
    }
    // A run with administrator rights (a deployment tool's, as SYSTEM) applied
    // the installation's part whole and left the users' folders other users
    // can change: they are this process's alone, and no copy is needed.
    bool usersOnly = plan.mode == kRunUpdate && JournalLeftUsersOnly(journal);
    if (plan.mode == kRunUpdate && !RunUsersPass(handed, journal)) {
        return;
    }
    if (usersOnly) {
        FinishUsersOnlyRun(journal);
        return;
    }
    RunElevatedCopy(journal);
}

void Run(Journal* journal) {
    const RunPlan& plan = g_state.plan;
    char handed[kPathSize + 16] = "";
    bool started =
        plan.mode == kRunUndo ? StartUndo(journal) : StartUp(handed, sizeof handed, journal);
    if (!started) {
        return;
    }
    // After the work folder, which lies in the user's temporary folder, and
    // before the run writes anything into the installation.
    if (NeedsElevation()) {
        LeaveToCopy(handed, journal);
        return;
    }
    if (plan.mode == kRunUndo) {
        RunUndo(journal);
    } else if (PrepareRun(g_state.module, handed)) {
        RunUpdate(journal);
    }
}

} // namespace

bool BeginRun(OsModule module, const char* commandLine) {
    ResetUpdateState();
    g_state.module = module;
    RunPlan& plan = g_state.plan;
    ReadRunPlan(commandLine, &plan);
    // The copy works on the folder set the process that started it handed
    // over; every other run builds its own.
    if (plan.copy) {
        g_state.folders = plan.handed;
    }
    // Every box and dialog goes to the log, shown or (unattended) not; the
    // copy's lines go nowhere until it has proven the installation.
    bool logWritten = RunLogOpen(plan.logPath);
    uint32_t logError = OsLastError();
    OsSetUserInterface(plan.unattended, RunLogUserInterface);
    char fallback[kPathSize];
    if (!logWritten && !plan.administrator && DefaultLogPath(fallback)) {
        // The reason goes where a log goes when "/log" names none.
        RunLogOpen(fallback);
    }
    if (!plan.copy) {
        RunLog("Start: SkUpdate%s%s; command line: %s", plan.unattended ? ", unattended" : "",
               plan.silent ? ", silent" : "", commandLine);
    }
    // Refused before anything changes: a log the administrator asked for and
    // would not get, an argument a deployment tool meant for another
    // installer (it might leave the run waiting on a box).
    if (!logWritten) {
        char reason[256];
        ReasonText(logError, reason, sizeof reason);
        RunLog("The log %s cannot be written: error %u: %s", plan.logPath,
               static_cast<unsigned>(logError), reason);
        SetRunOutcome(kOutcomeLogNotWritable);
        ShowNamesMessage(kStringLogNotWritable, plan.logPath, reason);
        return false;
    }
    if (plan.unknownArgument[0]) {
        SetRunOutcome(kOutcomeUnknownArgument);
        ShowNameMessage(kStringUnknownArgument, plan.unknownArgument);
        return false;
    }
    return true;
}

uint32_t UpdaterMain(OsModule module, const char* commandLine) {
    const RunPlan& plan = g_state.plan;
    if (!BeginRun(module, commandLine)) {
        return plan.copy ? CopyRunExitCode() : RunExitCode();
    }
    Journal* journal = NewJournal(ThisUpdateId(module));
    if (!journal) {
        ShowStringMessage(kStringCannotInitialize, kOsBoxOk);
        return plan.copy ? CopyRunExitCode() : RunExitCode();
    }
    Run(journal);
    FreeJournal(journal);
    if (!plan.copy) {
        return RunExitCode();
    }
    // The copy's outcome goes back by its exit code; its work folder goes.
    uint32_t exitCode = CopyRunExitCode();
    RemovePrivateWorkFolder();
    return exitCode;
}
