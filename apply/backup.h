// The backup store: copies of the files an update changes, in the install
// folder's "Backup" folder, with a log "Log.txt" that is only appended to.
#pragma once

#include <cstddef>

#include "apply/apply.h"
#include "core/waiting_files.h"

// The backup folder of an installation: install folder + "\Backup\" (with its
// trailing backslash). False when it does not fit in size bytes.
bool BackupFolderOf(const char* installFolder, char* backupFolder, size_t size);

enum BackupChoice {
    kBackupOn,        // the folder is ready
    kBackupOff,       // it could not be made, and the user goes on without it
    kBackupAbandoned, // it could not be made, and the user ends the run
};

// Deletes the copies of an earlier run in backupFolder (every file but
// "log.txt"; read-only ones stay) unless keepCopies is set (they are the
// originals of an unfinished run of this update), and creates the folder. When
// it cannot be created (or backupFolder is empty: it did not fit), or it is a
// link, the user chooses between going on without backup and ending the run. protect: the
// folder is the installation's, made by the copy with administrator rights
// (OsCreateProtectedFolder); an existing one is the caller's to have proven.
BackupChoice PrepareBackupFolder(const char* backupFolder, bool keepCopies, bool protect);

// Logs "File:<name> on MM/DD/YY HH:MM:SS" and keeps a copy of existingPath in
// the backup folder under name without its first folder ("Tools\a.dll" becomes
// "a.dll"): a second name for the same file where the volume allows one, else
// a copy. Deeper folders are created inside the backup folder. Failures are
// silent: a file that can't be backed up is changed all the same.
void BackupFile(FileWaits* waits, const char* backupFolder, const char* existingPath,
                const char* name);

// The name of a destination's copy in the backup folder: the name without its
// first folder.
const char* BackupName(const char* name);

// Logs "Build:<version>" with the descriptor's "Build" key "version".
void AppendBuildLine(const char* backupFolder, const char* descriptorPath);
