// The rule of every process with administrator rights, told from its token
// (run_plan.h), not from the copy's marker: the copy, a user's "Run as
// administrator", a deployment tool's run as SYSTEM. It reads, writes,
// deletes, lists and follows nothing in a folder that a non-administrator can
// write, and takes no input from one. So such a process:
//   - takes its update from its own resources into a work folder of its own,
//     made new for the run where only administrators may write
//     (prepare.cpp), never a user's temporary folder;
//   - proves the installation before it reads anything of it
//     (startup.cpp, ProveInstallation): the machine's registered installation
//     where there is one, folders only administrators can change, a known
//     build; the copy takes the folder set from its command line and reads no
//     HKEY_CURRENT_USER and shows no file-open dialog;
//   - writes its log in the proven installation's backup folder, unless its
//     administrator's "/log" names a file (run_log.h);
//   - walks a users' folder (the template and dictionary folders, named by the
//     user's settings) only when only administrators can change it. The copy
//     is handed only such folders: the first process updates and restores the
//     others as the user (users_sections.h). Any other process leaves the
//     others' entries, names each in its log and ends with its own outcome
//     (run_outcome.h): a run by the user finishes them;
//   - the copy hands its outcome back by its exit code, which the first
//     process records in its own descriptor.
#include "control/elevation.h"

#include <cstdio>

#include "apply/backup.h"
#include "apply/file_list_walk.h"
#include "control/copy_command_line.h"
#include "control/restart.h"
#include "control/run_log.h"
#include "control/run_outcome.h"
#include "control/run_plan.h"
#include "control/run_steps.h"
#include "control/update_state.h"
#include "control/users_sections.h"
#include "core/limits.h"
#include "core/messages.h"
#include "core/names.h"
#include "core/paths.h"
#include "platform/platform.h"

bool NeedsElevation() {
    if (g_state.plan.copy || OsCanWriteFolder(g_state.executableFolder)) {
        return false;
    }
    return OsLastError() == kOsErrorAccessDenied && !OsIsElevated();
}

void RunElevatedCopy(Journal* journal) {
    const RunPlan& plan = g_state.plan;
    // Thirteen folders of up to 1023 bytes, two digits a byte, and the
    // arguments: Windows takes command lines of up to 32767 characters.
    static char copy[32768];
    SetRunOutcome(kOutcomeRightsRefused);
    static char arguments[32768];
    bool backup = plan.mode == kRunUpdate && g_state.backupOn;
    int length = snprintf(arguments, sizeof arguments, "%s%s%s", plan.commandLine,
                          plan.commandLine[0] && backup ? " " : "", backup ? kCopyBackupWord : "");
    // The copy is handed the users' folders this process leaves to it: those
    // only administrators can change.
    static FolderSet handed;
    CopysFolderSet(g_state.folders, plan, &handed);
    if (length < 0 || static_cast<size_t>(length) >= sizeof arguments ||
        !ElevatedCopyCommandLine(arguments, handed, copy, sizeof copy)) {
        ShowStringMessage(kStringNeedsAdministrator, kOsBoxOk);
        return;
    }
    // The instance guard took the start-up mutex once; one release frees it
    // for the copy, whose guard would otherwise wait for this process forever.
    OsMutex startUp = OsMutexCreate(kStartUpMutexName);
    if (startUp != kOsNoMutex) {
        OsMutexRelease(startUp);
    }
    uint32_t exitCode = 0;
    CopyLogStart logStart;
    MarkCopyLogStart(&logStart);
    bool ran = OsRunElevatedAndWait(copy, &exitCode);
    if (!ran) {
        // Declined, or the copy could not be started: nothing in the
        // installation has changed, and this process cannot change it.
        ShowStringMessage(kStringNeedsAdministrator, kOsBoxOk);
    }
    // The work folder was this process's while the copy ran: it is emptied
    // and takes the outcome only if it still is (not a link put in its place).
    bool ours = !PathCrossesLink(g_state.workFolder);
    if (ours) {
        EmptyWorkFolder();
    }
    if (!ran) {
        // The installation's part was not applied: the users' part, one update
        // with it, goes back too.
        if (plan.mode == kRunUpdate) {
            int notApplied = g_state.total - SectionEntryCount(g_state.fileListPath, plan.walked);
            FinishUsersPass(journal, notApplied > 0 ? notApplied : 1);
        }
        return;
    }
    char copyBackup[kPathSize];
    if (BackupFolderOf(InstallFolder(g_state.folders), copyBackup, sizeof copyBackup)) {
        RelayCopyLog(copyBackup, logStart);
    }
    TakeCopyOutcome(exitCode);
    // A copy that stopped early (a start-up check, no files, the user leaving
    // at the backup question) has shown why; restarting the application would
    // suggest an update that did not happen.
    int failed = 0;
    if (!ReadCopyExitCode(exitCode, &failed)) {
        return;
    }
    if (plan.mode == kRunUndo) {
        UndoUsersSections(journal);
    } else {
        FinishUsersPass(journal, failed);
    }
    failed += g_state.usersPass.failed;
    failed = failed < kLastEntryNumber ? failed : kLastEntryNumber;
    // The copy's part applied whole says nothing of the users' part: a run
    // with entries failed in either is not "updated".
    if (failed != 0 && CurrentRunOutcome() == kOutcomeUpdated) {
        SetRunOutcome(kOutcomeFailedEntries);
    }
    if (ours) {
        RecordOutcome(failed);
    }
    if (failed == 0 && plan.mode == kRunUpdate) {
        ShowUsersChangesLeft();
    }
    if (plan.silent) {
        return;
    }
    // As in a run that needs no copy, the updater holds the start-up mutex
    // while the application starts; the process's end releases it.
    if (startUp != kOsNoMutex) {
        OsMutexWait(startUp);
    }
    char application[kPathSize];
    if (JoinPath(application, sizeof application, g_state.executableFolder, kMainExecutableName)) {
        RestartApplication(application);
    }
}
