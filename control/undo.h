// Undo: "-undo" on the command line puts the installation back to what it was
// before this update's runs that made a backup, from the backup folder.
#pragma once

#include "apply/journal.h"
#include "control/control.h"

// True when the arguments contain "-undo" (a case-sensitive substring test).
bool IsUndoCommandLine(const char* commandLine);

// The whole undo, on the main thread: the instance guard, locating the
// installation, this update's journal with a backup ("There is no backup of
// Sketra to restore." when there is none), the question (unless silent), the
// restore on the worker thread behind the progress window, the outcome in the
// descriptor ("CurStat" 3, or 4 with "ErrorCode" = the files not restored, and
// one message naming how many), and the restart (unless silent). A process that
// may not write the install folder leaves the undo to a copy of itself with
// administrator rights, as an update does (elevation.h). journal: this
// update's, empty.
void RunUndo(const char* commandLine, Journal* journal);
