// The steps every run shares, an update's, an undo's and the users' pass
// beside the copy: waiting for the application, the worker behind the
// progress window, the put-back of a run whose entries failed, its end
// message, and the restart.
#pragma once

#include "apply/apply.h"
#include "apply/journal.h"
#include "apply/restore.h"
#include "control/control.h"
#include "platform/platform.h"

// Waits until the application has quit (its two mutexes), logging the wait;
// the progress window stays drawn meanwhile, with the waiting text when it
// has none (the wait is on a thread of its own). An unattended run waits for
// no one: false at once when the application holds either.
bool WaitForApplication();

// Starts worker on its thread with argument and keeps the progress window
// alive (or polls, when silent) until the done flag is 99.
void RunWorker(OsThreadRoutine worker, void* argument);

// The main thread's wait for the worker, the end of the run: returns once the
// done flag is 99. It runs the message loop while the progress window exists
// and otherwise sleeps 500 ms at a time.
void WaitForWorker();

// Puts back every entry the run applied in the sections this process walks,
// after entries failed, so that they hold the build the update found; logs
// what (a line's start) and how many could not be put back. Returns that
// number, or -1 when the journal is not this run's (nothing was changed).
int RollBack(Journal* journal, const char* what);

// The reporter of a put-back (apply/restore.h): each file left is logged with
// why, and the first is kept for the end message; the application is then not
// restarted (RestartAndFinish).
const RestoreLog* PutBackLog();
// The end of a put-back that left unrestored files: one message with the
// count, the first file left and why (message 139).
void ShowNotPutBack(int unrestored);

// The end of a run whose entries failed, once what it changed was put back:
// one message naming the first failed file, why, and what to do; or, when
// unrestored files could not be put back, how many (none when it is negative:
// nothing was tried).
void ShowFailedRunEnd(int unrestored);

// The end of a run that applied the update and left files of the users' own
// folders as their user changed them: one message (unless silent) with the
// count and the first; the log has each already.
void ShowUsersChangesLeft();

// Restarts the application (unless silent, the copy started for
// administrator rights, or a put-back left files: the installation is neither
// build), sleeps 500 ms and sets the done flag to 99.
void RestartAndFinish();

// Names in the log each entry of sections (a set of bits, apply/apply.h) whose
// folder the run's folder set knows, as "Entry N <what>: FOLDER\NAME", after a
// line "FOLDER: <why>" for its folder. Returns how many, and in *first (when
// not null) the first folder with any.
int LogEntriesOf(SectionsWalked sections, const char* what, const char* why,
                 const char** first = nullptr);

// Deletes every file of the work folder but the descriptor "SKUpdate.ini".
// Attributes are not changed first: a file that can't be deleted stays.
void EmptyWorkFolder();
