#include "apply/backup.h"

#include <cstdio>
#include <cstring>

#include "apply/folder_files.h"
#include "apply/journal.h"
#include "core/messages.h"
#include "core/update_state.h"
#include "core/waiting_files.h"
#include "platform/platform.h"

namespace {

// Appends a line to the backup folder's "Log.txt"; nothing when it can't be opened.
void AppendToLog(const char* line) {
    char path[kPathSize];
    if (snprintf(path, sizeof path, "%sLog.txt", g_state.backupFolder) >=
        static_cast<int>(sizeof path)) {
        return;
    }
    OsFile log = OsFileOpenWrite(path);
    if (log == kOsNoFile) {
        return;
    }
    uint32_t written = 0;
    if (OsFileSeekEnd(log)) {
        OsFileWrite(log, line, static_cast<uint32_t>(strlen(line)), &written);
    }
    OsFileClose(log);
}

// Creates the folders of relative (a name with separators) inside base. Windows
// takes "/" for a separator as it does "\\", so both make a folder.
void CreateSubFolders(const char* base, const char* relative) {
    char folder[kPathSize];
    for (const char* p = strpbrk(relative, "\\/"); p; p = strpbrk(p + 1, "\\/")) {
        int length = snprintf(folder, sizeof folder, "%s%.*s", base, static_cast<int>(p - relative),
                              relative);
        if (length < 0 || length >= static_cast<int>(sizeof folder)) {
            return;
        }
        OsCreateFolder(folder);
    }
}

} // namespace

void PrepareBackupFolder() {
    snprintf(g_state.backupFolder, sizeof g_state.backupFolder, "%s\\%s\\", g_state.installFolder,
             "Backup");

    // The copies of an earlier run of this same unfinished update are the
    // only copies of files it has changed since: they stay.
    if (!JournalBackupMade()) {
        DeleteFilesExcept(g_state.backupFolder, "log.txt");
    }

    if (OsCreateFolder(g_state.backupFolder) || OsLastError() == kOsErrorAlreadyExists) {
        g_state.backupOn = 1;
    } else if (ShowStringMessage(kStringBackupFolderFailed, kOsBoxYesNo) == kOsAnswerYes) {
        g_state.backupOn = 0;
    } else {
        g_state.doneFlag = kDoneFlagFinished;
    }
}

const char* BackupName(const char* name) {
    const char* slash = strchr(name, '\\');
    return slash ? slash + 1 : name;
}

void BackupFile(const char* existingPath, const char* name) {
    const char* backupName = BackupName(name);

    OsLocalTime now;
    OsGetLocalTime(&now);
    char date[16], time[16], line[kPathSize];
    snprintf(date, sizeof date, "%02d/%02d/%02d", now.month % 100, now.day % 100, now.year % 100);
    snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour % 100, now.minute % 100,
             now.second % 100);
    snprintf(line, sizeof line, "%s%s%s%s %s%s", "File:", name, " on ", date, time, "\r\n");
    AppendToLog(line);

    char copy[kPathSize];
    int length = snprintf(copy, sizeof copy, "%s%s", g_state.backupFolder, backupName);
    if (length < 0 || length >= static_cast<int>(sizeof copy)) {
        return;
    }
    CreateSubFolders(g_state.backupFolder, backupName);
    CopyFileWaiting(existingPath, copy); // a missing file is not copied, silently
}

void AppendBuildLine(const char* descriptorPath) {
    char line[64];
    snprintf(line, sizeof line, "Build:%d%s", OsProfileInt("Build", "version", 0, descriptorPath),
             "\r\n");
    AppendToLog(line);
}
