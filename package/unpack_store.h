// Unpacking the packed-file store into the work folder.
#pragma once

#include "package/package.h"
#include "platform/platform.h"

// Told the number of files written so far, after each one (the progress window
// moves its bar).
typedef void (*UnpackProgress)(int filesWritten);

// Writes each record of the packed-file store (the resource store of module;
// 0: none was found) into folder (which ends in a backslash) as "temp2.cab",
// "temp3.cab", ... Shows its own message (caption "Sketra Patch") and returns
// false when the store is missing, cannot be loaded or read, is damaged, or a
// file cannot be written. progress may be null.
bool UnpackPackedStore(OsModule module, OsResource store, const char* folder,
                       UnpackProgress progress);
