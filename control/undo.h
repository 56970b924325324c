// Undo: "-undo" on the command line puts the installation back to what it was
// before this update's runs that made a backup, from the backup folder.
#pragma once

#include "apply/journal.h"
#include "control/control.h"

// The undo's start, on the main thread: the instance guard, the installation
// (located, or the copy's handed set proven), this update's journal with a
// backup loaded into journal ("There is no backup of Sketra to restore." when
// there is none, message 124 when a later update came since), and the work
// folder, whose descriptor takes the outcome. False when the run ends here
// (shown where it stopped; nothing changed).
bool StartUndo(Journal* journal);

// The undo in this process, once started: the question (unless silent), the
// restore on the worker thread behind the progress window, the outcome in the
// descriptor ("CurStat" 5, or 4 with "ErrorCode" = the files not restored, and
// one message naming how many), and the restart (unless silent). A process
// that may not write the install folder leaves the undo to a copy of itself
// with administrator rights instead (entry.cpp, elevation.h).
void RunUndo(Journal* journal);
