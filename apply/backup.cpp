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

// Appends a line to the backup folder's "Log.txt"; nothing when it can't be
// opened. The folder may be a template folder the machine's users share, where
// another user may have left the name leading to a file of this user's: the
// append's own rule (platform.h) writes through no such name.
void AppendToLog(const char* backupFolder, const char* line) {
    char path[kPathSize];
    if (!JoinPath(path, sizeof path, backupFolder, kBackupLogName)) {
        return;
    }
    OsFile log = OsFileOpenAppend(path);
    if (log == kOsNoFile) {
        return;
    }
    uint32_t written = 0;
    OsFileWrite(log, line, static_cast<uint32_t>(strlen(line)), &written);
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

// Removes the copy an earlier run of this update left under the name, before
// this one is made: copying onto it would write through the name, which may
// be a second name of the installed file itself (a put-back moves the kept
// original, which the backup linked, back into place). A read-only copy is
// made removable; should it share the installed file, the file gets its
// attributes back. False when it stays (held open): it is then left as it is,
// an earlier run's copy of this same update, which holds the original.
bool RemoveEarlierCopy(const char* copy, const char* existingPath, uint32_t attributes) {
    uint32_t held = OsGetAttributes(copy);
    if (held == kOsNoAttributes) {
        return true;
    }
    if (held != 0) {
        OsSetNormalAttributes(copy);
    }
    bool removed = OsDeleteFile(copy);
    if (held != 0 && OsGetAttributes(existingPath) != attributes) {
        OsSetAttributes(existingPath, attributes);
    }
    return removed;
}

} // namespace

bool BackupFolderOf(const char* installFolder, char* backupFolder, size_t size) {
    char inside[sizeof kBackupFolderName + 2];
    snprintf(inside, sizeof inside, "\\%s\\", kBackupFolderName);
    return JoinPath(backupFolder, size, installFolder, inside);
}

BackupChoice PrepareBackupFolder(const char* backupFolder, bool keepCopies, bool protect) {
    if (backupFolder[0] != 0) {
        // The copies of an earlier run of this same unfinished update are the
        // only copies of files it has changed since: they stay. The copy with
        // administrator rights has begun its own log here already.
        if (!keepCopies) {
            DeleteFilesExcept(backupFolder, kBackupLogName, kCopyLogName);
        }
        bool made = protect ? OsCreateProtectedFolder(backupFolder) : OsCreateFolder(backupFolder);
        // A "Backup" that is a link (another user's, in a folder users share)
        // would take the copies, and their earlier copies' deletes, into the
        // folder it leads to: it is no backup folder.
        if ((made || OsLastError() == kOsErrorAlreadyExists) && !OsIsLink(backupFolder)) {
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
    uint32_t attributes = OsGetAttributes(existingPath);
    if (attributes == kOsNoAttributes) {
        return; // a missing file is not copied, silently
    }
    CreateSubFolders(backupFolder, backupName);
    if (!RemoveEarlierCopy(copy, existingPath, attributes)) {
        return;
    }
    // A second name for the file where the volume allows one: no byte is
    // copied or flushed, and the copy keeps the original's bytes because the
    // update never writes into a file it changes (it renames the new version
    // over it, or deletes it). Only a file with no attributes is linked: a
    // second name shares them, and the copy must stay removable by the next
    // backup.
    if (attributes == 0 && OsLinkFile(existingPath, copy)) {
        return;
    }
    if (CopyFileWaiting(waits, existingPath, copy)) {
        OsSetNormalAttributes(copy);
    }
}

void AppendBuildLine(const char* backupFolder, const char* descriptorPath) {
    char line[64];
    snprintf(line, sizeof line, "Build:%d%s", OsProfileInt("Build", "version", 0, descriptorPath),
             "\r\n");
    AppendToLog(backupFolder, line);
}
