#include "control/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apply/backup.h"
#include "control/known_builds.h"
#include "control/prepare.h"
#include "control/run_log.h"
#include "control/run_outcome.h"
#include "control/run_plan.h"
#include "control/update_state.h"
#include "core/file_fingerprint.h"
#include "core/messages.h"
#include "core/names.h"
#include "core/paths.h"
#include "format/byte_sum.h"
#include "format/fingerprint.h"
#include "format/path_name.h"
#include "install/command_folder.h"
#include "install/folder_set.h"
#include "install/registry_value.h"
#include "package/made_build.h"
#include "platform/platform.h"

namespace {

const char* const kShellCommandKeys[3] = {
    "Applications\\sketra9.exe\\shell\\open\\command",
    ".SKD\\shell\\open\\command",
    "Sketra.Drawing.9\\shell\\open\\command",
};

bool IsMainWindowClass(const char* className, void* found) {
    if (strcmp(className, kMainWindowClass) == 0) {
        *static_cast<bool*>(found) = true;
        return false;
    }
    return true;
}

// The main executable's path from a command text or a picked path: its folder +
// "Sketra9.exe". Empty when the text names no folder, so opening it fails and
// the user is asked where the executable is.
void MainExecutablePath(const char* text, char* path, size_t size) {
    char folder[kPathSize];
    path[0] = 0;
    if (CommandFolder(text, folder, sizeof folder)) {
        JoinPath(path, size, folder, kMainExecutableName);
    }
}

OsFile OpenMainExecutable(const char* path) {
    return path[0] ? OsFileOpenRead(path) : kOsNoFile;
}

// True when main is the executable this update left in a run of it that
// finished: the same updater run again has nothing to do. That run's journal
// lies beside the installation when its end could not be tidied away, and in
// the backup folder when the run made a backup (without one it is gone, and
// the build is only one the update does not apply to). journal takes the one
// it reads.
bool UpdatedAlready(Journal* journal, JournalFinding finding, const char* installFolder,
                    const Fingerprint& main) {
    char backup[kPathSize], kept[kPathSize];
    if (finding == kJournalNone && BackupFolderOf(installFolder, backup, sizeof backup) &&
        JoinPath(kept, sizeof kept, backup, "\\", kJournalFileName)) {
        finding = JournalLoadFile(journal, kept);
    }
    return finding == kJournalThisFinished && JournalKnowsMainExecutable(journal, main);
}

} // namespace

bool InstanceGuard() {
    // One updater at a time, said at once: the copy's first process holds
    // the mutex for it. Held until the process ends.
    if (!g_state.plan.copy) {
        // One the user may not open is another account's run holding it (a
        // deployment as SYSTEM: its mutex admits administrators only).
        OsMutex updater = OsMutexCreate(kUpdaterMutexName);
        bool held = updater == kOsNoMutex ? OsLastError() == kOsErrorAccessDenied
                                          : OsMutexTryWait(updater) == kOsWaitTimeout;
        if (held) {
            if (updater != kOsNoMutex) {
                OsMutexClose(updater);
            }
            SetRunOutcome(kOutcomeAnotherUpdate);
            RunLog("Another update of Sketra is in progress: this run ends");
            ShowStringMessage(kStringAnotherUpdate, kOsBoxOk);
            return true;
        }
    }
    OsMutex startUp = OsMutexCreate(kStartUpMutexName);
    if (startUp != kOsNoMutex) {
        // An unattended run waits for no one: a held mutex is Sketra (or
        // another updater) starting.
        if (g_state.plan.unattended && OsMutexTryWait(startUp) == kOsWaitTimeout) {
            OsMutexClose(startUp);
            SetRunOutcome(kOutcomeApplicationRunning);
            RunLog("Sketra is running: an unattended run does not wait for it");
            return true;
        }
        uint32_t result = g_state.plan.unattended ? kOsWaitAcquired : OsMutexWait(startUp);
        if (result != kOsWaitAcquired && result != kOsWaitAbandoned) {
            OsMutexRelease(startUp);
            OsMutexClose(startUp);
        }
        // When acquired, the mutex and its handle are kept until the process ends.
    }
    bool running = false;
    OsEnumTopLevelWindowClasses(IsMainWindowClass, &running);
    if (running) {
        SetRunOutcome(kOutcomeApplicationRunning);
        ShowCaptionedMessage(kStringQuitFirst, kStringShortErrorCaption);
    }
    return running;
}

bool LocateMainExecutable(char* path, OsFile* opened) {
    SetRunOutcome(kOutcomeNotFound); // until the executable is open
    // A command text with no backslash names no folder: it counts as no
    // registered command, so the next key is read and at last the user asked.
    char command[kRegistryValueSize];
    char commandFolder[kPathSize];
    bool registered = false;
    for (const char* key : kShellCommandKeys) {
        if (ReadRegistryValue(kOsClassesRoot, key, "", command, sizeof command) &&
            CommandFolder(command, commandFolder, sizeof commandFolder)) {
            registered = true;
            break;
        }
        if (OsLastError() == kOsErrorNoAnsiName) {
            break;
        }
    }

    // A registered folder no ANSI path leads to is said so: asking the user
    // would only lead to the same folder.
    if (ShowRefusedName()) {
        return false;
    }
    char picked[kPathSize];
    if (registered) {
        MainExecutablePath(command, path, kPathSize);
    } else {
        if (!OsOpenFileDialog(picked, sizeof picked, kMainExecutableName)) {
            if (!ShowRefusedName()) {
                ShowCaptionedMessage(kStringCannotLocate, kStringErrorCaption);
            }
            return false;
        }
        UseBackslashes(picked);
        MainExecutablePath(picked, path, kPathSize);
    }

    OsFile file = OpenMainExecutable(path);
    if (file == kOsNoFile) {
        if (OsOpenFileDialog(picked, sizeof picked, kMainExecutableName)) {
            UseBackslashes(picked);
            MainExecutablePath(picked, path, kPathSize);
            file = OpenMainExecutable(path);
        }
        if (file == kOsNoFile) {
            if (!ShowRefusedName()) {
                ShowCaptionedMessage(kStringFileOpenError, kStringErrorCaption);
            }
            return false;
        }
    }
    *opened = file;
    RunLog("Main executable: %s", path);
    SetRunOutcome(kOutcomeNotPrepared);
    return true;
}

namespace {

// A process with administrator rights that is not the copy: the folder set
// built from the registry and the settings, which must be the installation of
// the executable found at path, and proven.
bool ProveLocatedInstallation(const char* path) {
    char folder[kPathSize], install[kPathSize];
    if (!BuildFolderSet(&g_state.folders) || !CommandFolder(path, folder, sizeof folder) ||
        !InstallFolderOf(folder, install, sizeof install) ||
        strcmp(install, InstallFolder(g_state.folders)) != 0) {
        SetRunOutcome(kOutcomeNotFound);
        if (!ShowRefusedName()) {
            ShowStringMessage(kStringCannotInitialize, kOsBoxOk);
        }
        return false;
    }
    return ProveInstallation(g_state.folders);
}

} // namespace

bool LocateAndIdentify(Journal* journal) {
    char path[kPathSize];
    OsFile file;
    if (!LocateMainExecutable(path, &file)) {
        return false;
    }
    if (g_state.plan.administrator && !ProveLocatedInstallation(path)) {
        OsFileClose(file);
        return false;
    }
    return IdentifyMainExecutable(path, file, journal);
}

bool IdentifyMainExecutable(const char* path, OsFile file, Journal* journal) {
    uint32_t size = OsFileSize(file);
    unsigned char* bytes =
        size == 0xFFFFFFFFu ? nullptr : static_cast<unsigned char*>(malloc(size ? size : 1));
    if (!bytes) {
        SetRunOutcome(kOutcomeNotPrepared);
        ShowCaptionedMessage(kStringAllocationError, kStringErrorCaption);
        OsFileClose(file);
        return false;
    }
    // A failed or short read sums fewer bytes, which in practice is no known build.
    uint32_t got = 0;
    OsFileRead(file, bytes, size, &got);
    uint32_t byteSum = ByteSum(bytes, got);
    bool known = IsKnownBuild(byteSum);
    Fingerprint main = FingerprintOf(bytes, got);
    free(bytes);
    OsFileClose(file);
    // A run of this update that was cut short may have changed the main
    // executable already: the journal beside it says so, and this run
    // finishes it, when the executable is the one that run found or left.
    // Another update's journal changes nothing: a build this updater knows is
    // updated whatever it says. An undo of this update that has not ended
    // leaves an installation part old, part new: -undo finishes it first.
    char folder[kPathSize], installFolder[kPathSize];
    bool updatedAlready = false;
    if (CommandFolder(path, folder, sizeof folder) &&
        InstallFolderOf(folder, installFolder, sizeof installFolder)) {
        JournalFinding finding = JournalLoad(journal, installFolder);
        if (finding == kJournalThisUnfinished && JournalKnowsMainExecutable(journal, main)) {
            known = true;
        } else if (finding == kJournalThisUndoing) {
            known = false;
        }
        updatedAlready = !known && UpdatedAlready(journal, finding, installFolder, main);
        // Whatever made it (this update with or without a backup, a run of it
        // killed after its last step, the new release's installer), an
        // executable that sums to what the update makes it is the new build,
        // unless a run of an update (this one or another) or an undo is still
        // to be finished here: the installation is then part one build, part
        // another.
        uint32_t made = 0;
        bool settled = finding == kJournalNone || finding == kJournalThisFinished ||
                       finding == kJournalOtherFinished;
        updatedAlready =
            updatedAlready ||
            (!known && settled && MadeMainExecutableSum(g_state.module, &made) && made == byteSum);
    }
    RunLog("Installed build: %s sums to 0x%08X: %s", kMainExecutableName,
           static_cast<unsigned>(byteSum),
           known            ? "a build this update applies to"
           : updatedAlready ? "the build this update makes: Sketra is up to date"
                            : "not a build this update applies to");
    if (updatedAlready) {
        SetRunOutcome(kOutcomeNothingToDo);
        ShowStringMessage(kStringUpToDate, kOsBoxOk);
        return false;
    }
    if (!known) {
        SetRunOutcome(kOutcomeBuildNotAccepted);
        ShowCaptionedMessage(kStringCannotBeUpdated, kStringErrorCaption);
        return false;
    }
    // The path always ends in the executable's name after the folder's backslash.
    size_t folderLength = strlen(path) - (sizeof kMainExecutableName - 1);
    memcpy(g_state.executableFolder, path, folderLength);
    g_state.executableFolder[folderLength] = 0;
    return true;
}

bool StartUp(char* handed, size_t size, Journal* journal) {
    handed[0] = 0;
    if (InstanceGuard()) {
        return false;
    }
    // The copy with administrator rights was handed its folders: it neither
    // reads the registry nor asks where the installation is.
    bool identified =
        g_state.plan.copy ? IdentifyHandedInstallation(journal) : LocateAndIdentify(journal);
    return identified && PrepareWorkFolder(handed, size);
}

void BeginProvenLog(const char* backupFolder) {
    const RunPlan& plan = g_state.plan;
    if (!plan.administrator || plan.logPath[0]) {
        return;
    }
    if (plan.copy && RunLogOpenInBackupFolder(backupFolder, kCopyLogName)) {
        RunLog("Start: the copy with administrator rights%s",
               plan.unattended ? ", unattended" : "");
    } else if (!plan.copy && RunLogOpenInBackupFolder(backupFolder, kRunLogName)) {
        RunLog("Start: SkUpdate with administrator rights%s%s; command line: %s",
               plan.unattended ? ", unattended" : "", plan.silent ? ", silent" : "",
               plan.commandLine);
    }
}

bool ProveInstallation(const FolderSet& set) {
    const char* install = InstallFolder(set);
    // Where the machine's own registered commands name an installation, it is
    // the only one: a user's classes, which the first process read, may name
    // any folder of his.
    char commandFolder[kPathSize], registered[kPathSize];
    if (MachineCommandFolder(commandFolder, sizeof commandFolder) &&
        (!InstallFolderOf(commandFolder, registered, sizeof registered) ||
         strcmp(registered, install) != 0)) {
        SetRunOutcome(kOutcomeRightsRefused);
        ShowNameMessage(kStringNotRegistered, install);
        return false;
    }
    // Every folder the copy would act in (the users' sections' are not among
    // them), and the backup folder: those that do not exist yet are made
    // inside the install folder, which must exist and is checked first.
    char backup[kPathSize];
    if (!BackupFolderOf(install, backup, sizeof backup) || !OsFolderIsProtected(install)) {
        SetRunOutcome(kOutcomeRightsRefused);
        ShowNameMessage(kStringNotProtected, install);
        return false;
    }
    for (int id = 0; id <= kSectionCount; ++id) {
        const char* folder = id == kSectionCount ? backup : set.folders[id];
        if (id < kSectionCount && IsUsersSection(id)) {
            continue;
        }
        if (folder[0] && OsGetAttributes(folder) != kOsNoAttributes &&
            !OsFolderIsProtected(folder)) {
            SetRunOutcome(kOutcomeRightsRefused);
            ShowNameMessage(kStringNotProtected, folder);
            return false;
        }
    }
    BeginProvenLog(backup);
    if (!g_state.plan.administrator) {
        return true;
    }
    char refused[kPathSize];
    if (!PlanAdministratorsSections(set, &g_state.plan, refused, sizeof refused)) {
        SetRunOutcome(kOutcomeRightsRefused);
        ShowNameMessage(kStringNotProtected, refused);
        return false;
    }
    return true;
}

bool IdentifyHandedInstallation(Journal* journal) {
    char path[kPathSize];
    if (!ProveInstallation(g_state.folders)) {
        return false;
    }
    if (!FollowsFromItsInstallFolder(g_state.folders) ||
        !JoinPath(path, sizeof path, InstallFolder(g_state.folders), "\\", kMainExecutableName)) {
        SetRunOutcome(kOutcomeNotFound);
        ShowStringMessage(kStringCannotInitialize, kOsBoxOk);
        return false;
    }
    OsFile file = OsFileOpenRead(path);
    if (file == kOsNoFile) {
        SetRunOutcome(kOutcomeNotFound);
        ShowCaptionedMessage(kStringFileOpenError, kStringErrorCaption);
        return false;
    }
    return IdentifyMainExecutable(path, file, journal);
}
