#include "apply/backup.h"

#include <cstdio>
#include <cstring>

#include "apply/folder_files.h"
#include "core/limits.h"
#include "core/messages.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/waiting_files.h"
#include "platform/platform.h"

namespace {

// Appends a line to the backup folder's "Log.txt"; nothing when it can't be opened.
void AppendToLog(const char* backupFolder, const char* line) {
    char path[kPathSize];
    if (!JoinPath(path, sizeof path, backupFolder, kBackupLogName)) {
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

bool BackupFolderOf(const char* installFolder, char* backupFolder, size_t size) {
    char inside[sizeof kBackupFolderName + 2];
    snprintf(inside, sizeof inside, "\\%s\\", kBackupFolderName);
    return JoinPath(backupFolder, size, installFolder, inside);
}

BackupChoice PrepareBackupFolder(const char* backupFolder, bool keepCopies) {
    if (backupFolder[0] != 0) {
        // The copies of an earlier run of this same unfinished update are the
        // only copies of files it has changed since: they stay. The copy with
        // administrator rights has begun its own log here already.
        if (!keepCopies) {
            DeleteFilesExcept(backupFolder, kBackupLogName, kCopyLogName);
        }
        if (OsCreateFolder(backupFolder) || OsLastError() == kOsErrorAlreadyExists) {
            return kBackupOn;
        }
    }
    return ShowStringMessage(kStringBackupFolderFailed, kOsBoxYesNo) == kOsAnswerYes
               ? kBackupOff
               : kBackupAbandoned;
}

const char* BackupName(const char* name) {
    const char* slash = strchr(name, '\\');
    return slash ? slash + 1 : name;
}

void BackupFile(FileWaits* waits, const char* backupFolder, const char* existingPath,
                const char* name) {
    const char* backupName = BackupName(name);

    OsLocalTime now;
    OsGetLocalTime(&now);
    char date[16], time[16], line[kPathSize];
    snprintf(date, sizeof date, "%02d/%02d/%02d", now.month % 100, now.day % 100, now.year % 100);
    snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour % 100, now.minute % 100,
             now.second % 100);
    snprintf(line, sizeof line, "%s%s%s%s %s%s", "File:", name, " on ", date, time, "\r\n");
    AppendToLog(backupFolder, line);

    char copy[kPathSize];
    if (!JoinPath(copy, sizeof copy, backupFolder, backupName)) {
        return;
    }
    CreateSubFolders(backupFolder, backupName);
    // The copy must be replaceable and removable by the next backup, and a
    // copy an earlier run left read-only would refuse this one.
    OsSetNormalAttributes(copy);
    if (CopyFileWaiting(waits, existingPath, copy)) { // a missing file is not copied, silently
        OsSetNormalAttributes(copy);
    }
}

void AppendBuildLine(const char* backupFolder, const char* descriptorPath) {
    char line[64];
    snprintf(line, sizeof line, "Build:%d%s", OsProfileInt("Build", "version", 0, descriptorPath),
             "\r\n");
    AppendToLog(backupFolder, line);
}
