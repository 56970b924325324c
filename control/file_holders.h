// Before the first change: no program but Sketra may hold a file the update
// changes (an editor with a template open, a viewer with the help): the user
// is told which program to close, and nothing changes until it is closed.
#pragma once

#include "control/control.h"

// True when no program holds a file this run changes, or the system cannot
// say. Otherwise the programs are logged; an attended run (the copy with
// administrator rights too: it shows its own stops) asks the user to close
// them (Yes: look again; No: end), an unattended one ends at once. Ending, the
// outcome is "files in use" and nothing was changed.
bool NoProgramHoldsTheFiles();
