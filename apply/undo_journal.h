// The journal's part in an undo: finding the journal of this update that comes
// with a backup, and marking the undo's start and end in it.
#pragma once

#include "apply/apply.h"
#include "apply/journal.h"

// Finds this update's journal that comes with a backup: the unfinished one in
// the install folder, or the finished one kept in the backup folder. False when
// there is none: this update made no backup here (or another update did).
bool JournalFindForUndo(Journal* journal, const char* installFolder, const char* backupFolder);

// Brings the journal beside the installation and appends "undo", durable:
// until the undo ends, an update run refuses the installation (its files are
// part old, part new) and -undo finishes it. False when it cannot.
bool JournalBeginUndo(Journal* journal, const char* installFolder);

// Appends "undone <unrestored>"; a journal in the install folder then moves
// into the backup folder, so the next update run starts afresh.
void JournalEndUndo(Journal* journal, int unrestored, const char* backupFolder);
