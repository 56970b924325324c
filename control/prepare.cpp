#include "control/prepare.h"

#include <cstdio>
#include <cstring>

#include "apply/folder_files.h"
#include "control/progress.h"
#include "control/run_log.h"
#include "control/run_outcome.h"
#include "control/update_state.h"
#include "core/messages.h"
#include "core/names.h"
#include "core/paths.h"
#include "install/folder_set.h"
#include "package/unpack_store.h"

bool ResourceToFile(OsResource resource, const char* path) {
    if (!resource) {
        return false;
    }
    OsLoadedResource loaded = OsLoadResource(g_state.module, resource);
    const void* bytes = loaded ? OsLockResource(loaded) : nullptr;
    if (!bytes) {
        if (loaded) {
            OsFreeResource(loaded);
        }
        return false;
    }
    uint32_t size = OsSizeofResource(g_state.module, resource);
    bool written = false;
    OsFile file = OsFileCreate(path);
    if (file != kOsNoFile) {
        uint32_t count = 0;
        written = OsFileWrite(file, bytes, size, &count) && count == size;
        OsFileClose(file);
        if (!written) {
            // Cut short (a full disk): not left for a later run to read.
            uint32_t error = OsLastError();
            OsDeleteFile(path);
            OsSetLastError(error);
        }
    }
    OsFreeResource(loaded);
    return written;
}

namespace {

// How many names a process with administrator rights tries for its work folder: a
// name already taken is never used. Each is 64 bits from the system's random
// generator: a standard user, who may make folders in the system's temporary
// folder, can neither guess the next name nor take them all.
const int kPrivateFolderTries = 16;

// The work folder of a process with administrator rights: a new folder of the
// system's temporary folder that only administrators may write, never the
// user's (a deployment tool's run as SYSTEM has C:\Windows\Temp, where users
// may make folders). temp takes the system's temporary folder.
bool MakePrivateWorkFolder(char* temp) {
    uint32_t length = OsSystemTempPath(temp, kPathSize);
    if (length == 0 || length >= kPathSize) {
        temp[0] = 0;
        return false;
    }
    for (int attempt = 0; attempt < kPrivateFolderTries; ++attempt) {
        uint32_t random[2];
        char name[32];
        if (!OsRandomBytes(random, sizeof random)) {
            break;
        }
        snprintf(name, sizeof name, "SKUpdate-%08X%08X\\", random[0], random[1]);
        if (!JoinPath(g_state.workFolder, sizeof g_state.workFolder, temp, name)) {
            break;
        }
        if (OsCreatePrivateFolder(g_state.workFolder)) {
            return true;
        }
        if (OsLastError() != kOsErrorAlreadyExists) {
            break;
        }
    }
    g_state.workFolder[0] = 0;
    return false;
}

// The user's work folder: the temporary folder + "SKUpdate\". temp takes the
// temporary folder.
bool MakeUserWorkFolder(char* temp) {
    uint32_t length = OsTempPath(temp, kPathSize);
    if (length == 0 || length >= kPathSize) {
        temp[0] = 0;
        return false;
    }
    if (!JoinPath(g_state.workFolder, sizeof g_state.workFolder, temp, kWorkFolderName)) {
        g_state.workFolder[0] = 0;
        return false;
    }
    OsCreateFolder(g_state.workFolder); // an existing folder is fine
    OsSetLastError(0);                  // and its error none of the run's
    // A work folder that is a link (or lies behind one) is not used: what is
    // emptied there would be another folder's.
    return !PathCrossesLink(g_state.workFolder);
}

// Says which folder could not be prepared: the folder no ANSI path leads to,
// else the work folder, else the temporary folder it was to be made in (or,
// when the system named none, the work folder's name alone).
// error: the system's error of the step that failed, or 0. A full disk, a
// folder the user may not write: the message says which, so the user knows
// what to mend.
void ReportUnprepared(const char* temp, uint32_t error) {
    if (ShowRefusedName()) {
        return;
    }
    const char* folder = g_state.workFolder[0] ? g_state.workFolder : temp;
    folder = folder[0] ? folder : kWorkFolderName;
    if (error == 0) {
        RunLog("Work folder not prepared: %s", folder);
        ShowNameMessage(kStringCannotPrepare, folder);
        return;
    }
    char reason[256];
    ReasonText(error, reason, sizeof reason);
    RunLog("Work folder not prepared: %s: error %u: %s", folder, static_cast<unsigned>(error),
           reason);
    ShowNamesMessage(kStringCannotPrepareWhy, folder, reason);
}

// The unpacking's progress: the count of files written, shown as the entry
// number and by the bar at once (no timer message is dispatched meanwhile).
void ShowUnpacked(int filesWritten) {
    g_state.entryNumber = static_cast<int16_t>(filesWritten);
    ProgressShowPosition(g_state.entryNumber);
}

} // namespace

bool PrepareWorkFolder(char* handed, size_t size) {
    // The updater has nothing to change without the update it carries: an
    // executable without it ends as it always has, without a word.
    OsResource descriptor = OsFindDataResource(g_state.module, kDescriptorResource);
    OsResource fileList = OsFindDataResource(g_state.module, kFileListResource);
    g_state.packedStore = OsFindDataResource(g_state.module, kPackedStoreResource);
    if (!descriptor || !fileList) {
        SetRunOutcome(kOutcomeNothingToDo);
        RunLog("This updater carries no update");
        return false;
    }
    // Anything else that stops the work folder is told, naming the folder:
    // the run ends here, before the installation is touched, and the status
    // cannot be recorded, since it belongs in this folder's descriptor.
    char temp[kPathSize];
    bool made = g_state.plan.administrator ? MakePrivateWorkFolder(temp) : MakeUserWorkFolder(temp);
    char path[kPathSize];
    if (!made || !WorkFolderFile(kDescriptorName, path) || !ResourceToFile(descriptor, path) ||
        !WorkFolderFile(kFileListName, path) || !ResourceToFile(fileList, path)) {
        uint32_t error = OsLastError();
        SetRunOutcome(kOutcomeNotPrepared);
        ReportUnprepared(temp, error);
        return false;
    }
    char version[64];
    if (WorkFolderFile(kDescriptorName, path)) {
        OsProfileString("Build", "version", "", version, sizeof version, path);
        RunLog("Work folder: %s; the update's version: %s", g_state.workFolder,
               version[0] ? version : "(none)");
    }
    int length = snprintf(handed, size, "%s [%s]", kFileListName, g_state.workFolder);
    return length >= 0 && static_cast<size_t>(length) < size;
}

void RemovePrivateWorkFolder() {
    if (!g_state.plan.copy || g_state.workFolder[0] == 0) {
        return;
    }
    DeleteFilesExcept(g_state.workFolder, ""); // its descriptor too
    OsRemoveFolder(g_state.workFolder);
}

bool SplitHandedText(const char* handed, char* workFolder, size_t size) {
    // The file list's name never holds a "[", while the temporary folder may
    // (a user name like "a[b]"): the folder starts after the first " [".
    const char* open = strstr(handed, " [");
    size_t length = strlen(handed);
    if (!open || length == 0) {
        return false;
    }
    const char* start = open + 2;
    size_t folderLength = static_cast<size_t>(handed + length - 1 - start);
    if (start > handed + length - 1 || folderLength >= size) {
        return false;
    }
    memcpy(workFolder, start, folderLength);
    workFolder[folderLength] = 0;
    return true;
}

bool PrepareRun(OsModule module, const char* handed) {
    g_state.module = module;
    OsInitCommonControls();
    g_state.doneFlag = 0;
    g_state.entryNumber = 0;
    g_state.total = 0;
    OsLoadString(module, kStringProgressFormat, g_state.progressFormat,
                 sizeof g_state.progressFormat);

    // The copy with administrator rights was handed its folder set.
    // So was the process that starts it, before its users' sections: the set
    // it built is the one the copy gets.
    bool folders =
        g_state.plan.copy || InstallFolder(g_state.folders)[0] || BuildFolderSet(&g_state.folders);
    if (!folders || handed[0] == 0 ||
        !SplitHandedText(handed, g_state.workFolder, sizeof g_state.workFolder) ||
        !WorkFolderFile(kFileListName, g_state.fileListPath)) {
        SetRunOutcome(kOutcomeNotFound);
        if (!ShowRefusedName()) {
            ShowStringMessage(kStringCannotInitialize, kOsBoxOk);
        }
        return false;
    }

    // 125, not the store's count: the bar's range is set once from this and
    // stays 0 ... 125 for the whole run.
    g_state.total = 125;
    OsLoadString(module, kStringExpanding, g_state.statusText, sizeof g_state.statusText);
    ProgressWindowOpen();

    bool unpacked =
        UnpackPackedStore(g_state.module, g_state.packedStore, g_state.workFolder, ShowUnpacked);
    g_state.entryNumber = 0;
    if (unpacked) {
        g_state.total =
            static_cast<int16_t>(OsProfileInt("General", "TotalFiles", -1, g_state.fileListPath));
        ProgressSetTotal(g_state.total);
        SetRunOutcome(kOutcomeNothingToDo);
    } else {
        g_state.total = 0;
        SetRunOutcome(kOutcomeNotPrepared); // a damaged store
    }
    if (g_state.total <= 0) {
        ShowStringMessage(kStringNoFiles, kOsBoxOk);
        return false;
    }
    RunLog("Installation: %s; %d files in the update", InstallFolder(g_state.folders),
           g_state.total);
    SetRunOutcome(kOutcomeNotPrepared);
    return true;
}
