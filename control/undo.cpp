#include "control/undo.h"

#include <cstdio>
#include <cstring>

#include "apply/journal.h"
#include "apply/restore.h"
#include "control/elevation.h"
#include "control/prepare.h"
#include "control/progress.h"
#include "control/run.h"
#include "control/startup.h"
#include "core/messages.h"
#include "core/update_state.h"
#include "install/command_folder.h"
#include "platform/platform.h"

namespace {

// The install folder from the main executable's path: its folder without the
// trailing backslash ("C:" for a drive's root, so "C:" + "\" + name is right);
// the executable's folder keeps it.
bool InstallFolderOf(const char* executable) {
    char folder[kPathSize];
    if (!CommandFolder(executable, folder, sizeof folder)) {
        return false;
    }
    memcpy(g_state.executableFolder, folder, sizeof g_state.executableFolder);
    size_t length = strlen(folder);
    folder[length - 1] = 0;
    return snprintf(g_state.installFolder, sizeof g_state.installFolder, "%s", folder) <
               static_cast<int>(sizeof g_state.installFolder) &&
           snprintf(g_state.backupFolder, sizeof g_state.backupFolder, "%s\\Backup\\", folder) <
               static_cast<int>(sizeof g_state.backupFolder);
}

// One message naming how many files could not be put back (none: no message),
// and the outcome in the descriptor.
void ReportUndoOutcome(int unrestored) {
    char descriptor[kPathSize + 16];
    snprintf(descriptor, sizeof descriptor, "%sSKUpdate.ini", g_state.workFolder);
    if (unrestored != 0) {
        char format[sizeof g_state.messageText];
        OsLoadString(g_state.module, kStringNotRestored, format, sizeof format);
        OsLoadString(g_state.module, kStringCaption, g_state.caption, sizeof g_state.caption);
        // The format is string 122 of the updater's own string table.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        snprintf(g_state.messageText, sizeof g_state.messageText, format, unrestored);
#pragma GCC diagnostic pop
        OsMessageBox(g_state.messageText, g_state.caption, kOsBoxOk);
    }
    RecordOutcome(descriptor, unrestored);
}

uint32_t UndoWorker(void*) {
    int unrestored = RestoreFromBackup();
    EmptyWorkFolder();
    ReportUndoOutcome(unrestored);
    JournalEndUndo(unrestored);
    RestartAndFinish();
    return 0;
}

} // namespace

bool IsUndoCommandLine(const char* commandLine) {
    return strstr(commandLine, "-undo") != nullptr;
}

void RunUndo(const char* commandLine) {
    if (InstanceGuard()) {
        return;
    }
    char executable[kPathSize];
    OsFile file;
    if (!LocateMainExecutable(executable, &file)) {
        return;
    }
    OsFileClose(file);
    if (!InstallFolderOf(executable) || !JournalFindForUndo(g_state.installFolder)) {
        ShowStringMessage(kStringNoBackup, kOsBoxOk);
        return;
    }
    // The descriptor goes to the work folder, to take the outcome.
    char handed[kPathSize + 16];
    if (PrepareWorkFolder(handed, sizeof handed) != 0) {
        return;
    }
    // Putting files back needs the rights an update needs: a copy with
    // administrator rights restores, and this process restarts the application.
    if (NeedsElevation()) {
        RunElevatedCopy(commandLine);
        return;
    }
    OsInitCommonControls();
    OsLoadString(g_state.module, kStringProgressFormat, g_state.progressFormat,
                 sizeof g_state.progressFormat);
    WaitForApplication();
    OsLoadString(g_state.module, kStringRestoring, g_state.statusText, sizeof g_state.statusText);
    g_state.total = static_cast<int16_t>(CountJournalledEntries());
    g_state.entryNumber = 0;
    ProgressWindowOpen();
    if (!g_state.silent && ShowStringMessage(kStringAskRestore, kOsBoxYesNo) != kOsAnswerYes) {
        return;
    }
    if (!JournalBeginUndo()) {
        // The journal cannot go back beside the installation (the folder
        // refuses even this process), and an undo must not run without it:
        // nothing changes, and every file it would put back is reported.
        EmptyWorkFolder();
        ReportUndoOutcome(g_state.total);
        RestartAndFinish();
        return;
    }
    RunWorker(UndoWorker);
}
