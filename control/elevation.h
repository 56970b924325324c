// Administrator rights when the installation needs them.
//
// A process that may not create files in the main executable's folder (a
// standard user's process under "C:\Program Files") and is not elevated
// leaves the update to a copy of itself started with the verb "runas". The
// sequence, after the start-up checks and the work folder:
//   1. release the start-up mutex "Sketra9StartUp", which the copy's instance
//      guard waits for;
//   2. start the copy with the same arguments plus kElevatedCopyMarker and
//      this process's work folder, and wait until it ends (the user
//      declining: message 116, stop). The copy works in that folder, not in
//      its own temporary folder: a standard user elevates with the
//      credentials of another account, whose temporary folder is not the one
//      the application's update checker reads, nor the one this process reads
//      the outcome from;
//   3. unless silent, and only when the copy recorded an outcome in the
//      descriptor, take the start-up mutex again and restart the application
//      from this process, which runs as the user: an elevated application
//      would write files the user does not own.
// The copy never starts another copy and never restarts the application. An
// elevated process that still may not write goes on: its entries fail and the
// outcome records them.
#pragma once

#include <cstddef>

#include "control/control.h"

// The start of the last argument of the copy's command line, which the work
// folder follows in hexadecimal (a path may hold "-s" or a blank; hexadecimal
// digits hold neither), so the copy is silent exactly when the original was.
extern const char kElevatedCopyMarker[];

// The copy's command line: the arguments, a blank, the marker with the work
// folder. False when it does not fit.
bool ElevatedCopyCommandLine(const char* commandLine, const char* workFolder, char* copy,
                             size_t size);

// True when the command line's last argument is the marker with a work folder
// named as ours (a path that ends in "\SKUpdate\": a copy with rights
// empties its work folder, and must not be pointed at another); workFolder
// then holds it.
bool ReadElevatedCopyCommandLine(const char* commandLine, char* workFolder, size_t size);

// True when this process must leave the update to an elevated copy: it is not
// the copy, creating a file in the main executable's folder is denied, and it
// is not elevated. Any other failure of that probe (a missing folder, a full
// disk) is not one that rights would mend: the run goes on and meets it.
bool NeedsElevation();

// True when the descriptor in the work folder holds an outcome of the worker
// ("CurStat" 3 or 4). The work folder preparation wrote the descriptor afresh
// before the copy ran, so an outcome there is the copy's.
bool CopyRecordedOutcome();

// Steps 1 to 3 above, for the process that is not the copy.
void RunElevatedCopy(const char* commandLine);
