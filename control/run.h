// The update run: wait for the application to quit, ask about the backup, apply
// the file list on a worker thread while the progress window stays alive, then
// record the outcome and start the application again.
#pragma once

#include <cstdint>

#include "apply/journal.h"
#include "control/control.h"

// The run on the main thread; returns when the done flag is 99. journal: this
// update's, as the start-up check loaded it.
void RunUpdate(Journal* journal);

// The worker thread's routine, given the journal: applies the sections this
// process walks; when entries failed, puts back every entry the update
// applied (the installation is the build it was before the update); empties
// the work folder, records the outcome in the descriptor, shows the end of a
// failed run, restarts the application, and sets the done flag to 99.
// Returns 0.
uint32_t WorkerMain(void* journal);
