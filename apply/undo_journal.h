// The journal's part in an undo: finding the journal of this update that comes
// with a backup, and marking the undo's start and end in it.
#pragma once

#include "apply/apply.h"
#include "apply/journal.h"
#include "core/waiting_files.h"

enum UndoFinding {
    kUndoReady,       // this update's journal, with a backup: the undo may begin
    kUndoNoBackup,    // no journal of this update that comes with a backup
    kUndoLaterUpdate, // another update's journal lies beside the installation
};

// Finds this update's journal that comes with a backup: the one in the install
// folder (unfinished, being undone, or finished and left there), or the
// finished one kept in the backup folder. When another update's journal lies
// in the install folder, an update ran after this one (or runs still): the
// undo must not go back past it.
UndoFinding JournalFindForUndo(Journal* journal, const char* installFolder,
                               const char* backupFolder);

// Brings the journal beside the installation (never over another journal) and
// appends "undo", durable: until the undo ends, an update run refuses the
// installation (its files are part old, part new) and -undo finishes it.
// False when it cannot.
bool JournalBeginUndo(Journal* journal, const char* installFolder);

// Appends "undone <unrestored>" (with none, the originals folder beside the
// journal is removed); the journal then moves into the backup folder
// (unless another update's journal is there), so the next update run starts
// afresh.
void JournalEndUndo(Journal* journal, FileWaits* waits, int unrestored, const char* backupFolder);
