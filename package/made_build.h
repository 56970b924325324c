// The build this update makes: the byte sum its file list gives the main
// executable, read from the updater's own resources before anything is
// unpacked, so that an installation the update has made already is told from
// one it does not apply to.
#pragma once

#include <cstdint>

#include "package/package.h"
#include "platform/platform.h"

// True when the update changes the main executable, with *sum the byte sum of
// what its last entry of that file makes: a patch's trailer, or the byte sum of
// the file a replace puts in place. False when the update leaves the file as
// it finds it (no entry, or a delete), or when its resources cannot say (one
// missing, damaged, or a name or number out of range).
bool MadeMainExecutableSum(OsModule module, uint32_t* sum);
