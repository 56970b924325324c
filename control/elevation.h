// Administrator rights when the installation needs them.
//
// A process that may not create files in the main executable's folder (a
// standard user's process under "C:\Program Files") and is not elevated
// leaves the update to a copy of itself started with the verb "runas". The
// sequence, after the start-up checks and the work folder (entry.cpp):
//   1. the folder set is built (from the registry, or by asking the user):
//      everything the copy would have to ask is asked here; the installation
//      is held to the copy's proof, the plan turns to the users' sections
//      whose folders users may change (those only administrators can change
//      are the copy's), and they are applied as the user (users_sections.h),
//      the backup question with them;
//   2. the start-up mutex "Sketra9StartUp", which the copy's instance guard
//      waits for, is released;
//   3. the copy is started with the same arguments plus the backup answer and
//      the folder set, without the users' folders this process walked
//      (copy_command_line.h), and waited for (the user
//      declining: message 116, stop);
//   4. the copy's outcome comes back as its exit code (run_outcome.h), and this
//      process records it in its own descriptor; unless silent, and only when
//      the copy recorded an outcome, it takes the start-up mutex again and
//      restarts the application, as the user: an elevated application would
//      write files the user does not own.
// The copy never starts another copy and never restarts the application.
//
// No process with administrator rights, the copy or any other, acts on
// anything a standard user can change (elevation.cpp has the rule). An elevated process that still
// may not write goes on: it cannot write its journal, so it changes nothing and says so.
#pragma once

#include "apply/journal.h"
#include "control/control.h"

// True when this process must leave the update to an elevated copy: it is not
// the copy, creating a file in the main executable's folder is denied, and it
// is not elevated. Any other failure of that probe (a missing folder, a full
// disk) is not one that rights would mend: the run goes on and meets it.
bool NeedsElevation();

// Steps 2 to 4 above, for the process that is not the copy; the run's record
// holds the folder set. journal: an update's, the users' journal of the pass
// this process ran (the copy takes its backup answer; once the copy returned
// an outcome the users' journal is finished and their failed entries join
// the copy's in the outcome); an undo's, the installation's journal found for
// it (the users' sections are put back after the copy).
void RunElevatedCopy(Journal* journal);
