// Undo: putting back, from the backup folder, what this update changed. The
// journal found for the undo (undo_journal.h) names every entry by its section
// and destination name, with the fingerprints its target had before the update
// ("absent" for a file the update added) and after it.
#pragma once

#include "apply/apply.h"
#include "apply/journal.h"
#include "core/sections.h"
#include "core/waiting_files.h"

// The number of entries the journal records in the sections walked takes in
// (the progress total, and what an undo that cannot begin reports as not
// restored: the records of sections another process restores are its own).
int CountJournalledEntries(const Journal* journal, SectionsWalked walked = kWalkAll);

// Told of each entry a put-back leaves: its target's path (or "SECTION|NAME"
// when it has none) and why, in words for the one who reads the log (the
// system's error, where there is one, in OsLastError()).
struct RestoreLog {
    void (*left)(const char* target, const char* why, void* context);
    void* context;
};

// Before an undo: the entries since the update's first backup whose target
// does not hold what it held before the update (0: there is nothing to undo).
int CountEntriesToPutBack(const Journal* journal, FileWaits* waits, const FolderSet& folders,
                          bool refuseLinks = false, SectionsWalked walked = kWalkAll);

// Before an undo: the entries this update changed before its first run that
// made a backup, not recorded again since (so the backup holds no copy of
// what they held before), whose target no longer holds that: an undo would
// leave each as it is. Each is told to log. The records of sections walked
// does not take in are not counted.
int CountEntriesWithoutCopy(const Journal* journal, FileWaits* waits, const FolderSet& folders,
                            bool refuseLinks = false, SectionsWalked walked = kWalkAll,
                            const RestoreLog* log = nullptr);

// Puts every recorded target (in its section's folder of folders) back to its
// fingerprint from before the update, latest entry first, and returns how many
// could not be. Only a target that still holds what the update left is put
// back: a file the update added is deleted; any other is replaced (through a
// flushed file beside it and one rename) by its copy in backupFolder, only when
// that copy holds exactly the bytes recorded, and gets back the attributes the
// original had. A target changed since the update (the user's work, a later
// update) stays as it is and is counted. A target that already holds what it
// held before is left alone, so running it again after an interruption
// finishes it. Entries changed before the first run that made a backup are
// left as they are: the installation goes back to what it was before that run.
// Two destinations whose copies share a name in the backup folder keep only
// the later one's copy: the other is reported, never restored from the wrong
// bytes. The entry number counts the entries done.
// refuseLinks (the copy with administrator rights): a target on the way to
// which lies a link is not touched, and counted. The records of sections
// walked does not take in (apply.h) are neither touched nor counted: another
// process restores them. progress is told the count of entries done (apply.h);
// log, of each entry left.
// Each file operation waits out a brief lock from waits (core/waiting_files.h).
int RestoreFromBackup(const Journal* journal, FileWaits* waits, const FolderSet& folders,
                      const char* backupFolder, bool refuseLinks = false,
                      SectionsWalked walked = kWalkAll, EntryProgress progress = nullptr,
                      const RestoreLog* log = nullptr);

// Puts back every entry this update applied (this run's and an earlier run's:
// the whole journal), latest first, after a run that ended with failed
// entries: the same rules as the undo above, each original taken from the
// originals folder the runs kept (journal.h), moved back rather than copied.
// Returns how many could not be put back. The journal must be active, and its
// file let go (JournalBeginRollback).
int RollBackEntries(const Journal* journal, FileWaits* waits, const FolderSet& folders,
                    bool refuseLinks = false, SectionsWalked walked = kWalkAll,
                    const RestoreLog* log = nullptr);
