// The work folder preparation: the update's descriptor, file list and packed
// files written into the user's temporary folder + "SKUpdate\".
#pragma once

#include <cstddef>

#include "control/control.h"
#include "platform/platform.h"

// Writes the bytes of a DATA resource to path, replacing the whole file (no
// tail of an earlier, longer file survives). False when it was not written.
bool ResourceToFile(OsResource resource, const char* path);

// Creates the work folder and writes the descriptor ("SKUpdate.ini") and the
// file list ("temp1.cab") into it; keeps the packed-file store's resource in
// the shared state. On success hands over "temp1.cab [<work folder>]" in
// handed; false ends the updater: a folder that cannot be made or written
// (or a link) is shown naming it (message 126, or 127 for a folder no ANSI
// path leads to), an updater without its update ends without a word; no
// status is recorded either way. The work folder is the
// user's temporary folder + "SKUpdate\"; a process with administrator rights
// (the copy or any other) makes a new one instead, in the system's temporary
// folder, that only administrators may write ("SKUpdate-<16 hex digits>\").
// Only the copy's goes at its end: any other keeps its descriptor there.
bool PrepareWorkFolder(char* handed, size_t size);

// The copy's end: its own work folder, with everything in it, is removed (its
// outcome has gone to the process that started it).
void RemovePrivateWorkFolder();

// Takes the work folder back out of the handed text: the final character is
// dropped and the folder is what follows the first " [". False when the text
// has no such part or the folder does not fit.
bool SplitHandedText(const char* handed, char* workFolder, size_t size);

// The preparation after the start-up checks: shared state, folder set, progress
// window, unpacking, the file list's total. False when the updater ends here
// (having shown message 110 or 109 where due).
bool PrepareRun(OsModule module, const char* handed);
