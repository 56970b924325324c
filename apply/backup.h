// The backup store: copies of the files an update changes, in the install
// folder's "Backup" folder, with a log "Log.txt" that is only appended to.
#pragma once

// Sets the backup folder (install folder + "\Backup\"), deletes the copies of an
// earlier run (every file but "log.txt"; read-only ones stay) unless that run
// was an unfinished run of this update (the journal says so), and creates the
// folder. Backup is then on; when the folder cannot be created the user chooses
// between going on without backup and ending the run (done flag 99).
void PrepareBackupFolder();

// Logs "File:<name> on MM/DD/YY HH:MM:SS" and copies existingPath into the
// backup folder under name without its first folder ("Tools\a.dll" becomes
// "a.dll"); deeper folders are created inside the backup folder. Failures are
// silent: a file that can't be backed up is changed all the same.
void BackupFile(const char* existingPath, const char* name);

// The name of a destination's copy in the backup folder: the name without its
// first folder.
const char* BackupName(const char* name);

// Logs "Build:<version>" with the descriptor's "Build" key "version".
void AppendBuildLine(const char* descriptorPath);
