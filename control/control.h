// control/: the entry, the start-up checks, the work folder preparation, the
// run with its worker thread, the progress window's logic.
//
// How the control layer reports: a step answers whether the updater goes on.
// Checks and steps return bool (true: go on); the start-up and preparation
// operations keep the int their callers have always tested (0: go on, nonzero:
// stop; ResourceToFile 0 written, 1 not). Whatever ends the run has already
// been shown to the user where it failed; the entry itself always returns 0
// (scripts read the outcome from "SKUpdate.ini").
#pragma once
