// The work folder preparation: the update's descriptor, file list and packed
// files written into the user's temporary folder + "SKUpdate\".
#pragma once

#include <cstddef>

#include "platform/platform.h"

// Writes the bytes of a DATA resource to path, replacing the whole file (no
// tail of an earlier, longer file survives). 0 when written, 1 otherwise.
int ResourceToFile(OsResource resource, const char* path);

// Creates the work folder and writes the descriptor ("SKUpdate.ini") and the
// file list ("temp1.cab") into it; keeps the packed-file store's resource in
// the shared state. On success hands over "temp1.cab [<work folder>]" in
// handed and returns 0; nonzero ends the updater (nothing is shown).
int PrepareWorkFolder(char* handed, size_t size);

// Takes the work folder back out of the handed text: the final character is
// dropped and the folder is what follows the first " [". False when the text
// has no such part or the folder does not fit.
bool SplitHandedText(const char* handed, char* workFolder, size_t size);

// The preparation after the start-up checks: shared state, folder set, progress
// window, unpacking, the file list's total. False when the updater ends here
// (having shown message 110 or 109 where due).
bool PrepareRun(OsModule module, const char* handed);
