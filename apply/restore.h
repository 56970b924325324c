// Undo: putting back, from the backup folder, what this update changed. The
// journal found for the undo (undo_journal.h) names every entry's target with
// the fingerprint it had before the update ("absent" for a file the update
// added).
#pragma once

#include "apply/apply.h"
#include "apply/journal.h"

// The number of entries the journal records (the progress total).
int CountJournalledEntries(const Journal* journal);

// Puts every recorded target back to its fingerprint from before the update,
// latest entry first, and returns how many could not be: a file the update
// added is deleted; any other is replaced (through a flushed file beside it and
// one rename) by its copy in backupFolder, only when that copy holds exactly
// the bytes recorded. A target that already holds them is left alone, so
// running it again after an interruption finishes it. Entries changed before
// the first run that made a backup are left as they are: the installation goes
// back to what it was before that run. Two destinations whose copies share a
// name in the backup folder keep only the later one's copy: the other is
// reported, never restored from the wrong bytes. The entry number counts the
// entries done.
int RestoreFromBackup(const Journal* journal, const char* backupFolder);
