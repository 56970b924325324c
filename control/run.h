// The update run: wait for the application to quit, ask about the backup, apply
// the file list on a worker thread while the progress window stays alive, then
// record the outcome and start the application again.
#pragma once

#include <cstdint>

#include "apply/journal.h"
#include "control/control.h"
#include "platform/platform.h"

// The descriptor's "Status" key "CurStat" after a run: every entry applied, or
// some failed ("ErrorCode" then says how many).
const int kStatusDone = 3;
const int kStatusFailedEntries = 4;
// After "-undo": "CurStat" 5 when every file was put back, else 4 with
// "ErrorCode" the files not put back; either way "Undo" = 1, so the descriptor
// no longer speaks of the update as installed.
const int kStatusUndone = 5;

// The run on the main thread; returns when the done flag is 99. journal: this
// update's, as the start-up check loaded it.
void RunUpdate(Journal* journal);

// The main thread's wait for the worker, the end of the run: returns once the
// done flag is 99. It runs the message loop while the progress window exists
// and otherwise sleeps 500 ms at a time.
void WaitForWorker();

// The worker thread's routine, given the journal: applies the file list; when
// entries failed, puts back every entry the update applied (the installation
// is the build it was before the update); empties the work folder, records the
// outcome in the descriptor, shows the end of a failed run, restarts the
// application, and sets the done flag to 99. Returns 0.
uint32_t WorkerMain(void* journal);

// The pieces of a run that an undo shares.
// Waits until the application has quit (its two mutexes). An unattended run
// waits for no one: false at once when the application holds either.
bool WaitForApplication();
// Starts worker on its thread with argument and keeps the progress window
// alive (or polls, when silent) until the done flag is 99.
void RunWorker(OsThreadRoutine worker, void* argument);
// Records the outcome in the work folder's descriptor: "CurStat" 3, or 4 with
// "ErrorCode" = failed; an undo's as kStatusUndone says.
void RecordOutcome(int failed);
// Restarts the application (unless silent, or the copy started for
// administrator rights), sleeps 500 ms and sets the done flag to 99.
void RestartAndFinish();

// The end of a run whose entries failed, once what it changed was put back:
// one message naming the first failed file, why, and what to do; or, when
// unrestored files could not be put back, how many (none when it is negative:
// nothing was tried).
void ShowFailedRunEnd(int unrestored);
// Deletes every file of the work folder but the descriptor "SKUpdate.ini".
// Attributes are not changed first: a file that can't be deleted stays.
void EmptyWorkFolder();
