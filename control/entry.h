// The updater's entry (UpdaterMain, platform.h) and its first step.
#pragma once

#include "control/control.h"
#include "platform/platform.h"

// The run's beginning: the run's record cleared, the plan read from
// commandLine (run_plan.h), the folder set the copy was handed taken, the log
// opened where the plan says with every box and dialog reported to it, and
// its first line written (the copy's lines go nowhere until it has proven
// the installation). False, with its outcome set and its message shown,
// when the command line is refused before anything changes: the log "/log"
// names cannot be written (the reason goes to the default log), or an
// argument is one the updater does not know.
bool BeginRun(OsModule module, const char* commandLine);
