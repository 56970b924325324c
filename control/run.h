// The update run: wait for the application to quit, ask about the backup, apply
// the file list on a worker thread while the progress window stays alive, then
// record the outcome and start the application again.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The run on the main thread; returns when the done flag is 99.
void RunUpdate();

// The main thread's wait for the worker, the end of the run: returns once the
// done flag is 99. It runs the message loop while the progress window exists
// and otherwise sleeps 500 ms at a time.
void WaitForWorker();

// The worker thread's routine: applies the file list, empties the work folder,
// records the outcome in the descriptor, restarts the application, and sets the
// done flag to 99. Returns 0.
uint32_t WorkerMain(void* unused);

// The pieces of a run that an undo shares.
// Waits until the application has quit (its two mutexes).
void WaitForApplication();
// Starts worker on its thread and keeps the progress window alive (or polls,
// when silent) until the done flag is 99.
void RunWorker(OsThreadRoutine worker);
// Records the outcome in the descriptor: "CurStat" 3, or 4 with "ErrorCode".
void RecordOutcome(const char* descriptor, int result);
// Restarts the application (unless silent, or the copy started for
// administrator rights), sleeps 500 ms and sets the done flag to 99.
void RestartAndFinish();

// Deletes every file of the work folder but the descriptor "SKUpdate.ini".
// Attributes are not changed first: a file that can't be deleted stays.
void EmptyWorkFolder();
