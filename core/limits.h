// The sizes the updater works within: fixed buffers, as the Windows calls it
// makes expect them.
#pragma once

#include "core/core.h"

const int kRegistryValueSize = 1024; // a registry value, and every folder of the folder set
const int kPathSize = 2000;          // a path: the temporary folder, a picked file, a target
const int kFileListNameSize = 255;   // destination and packed names: 254 bytes + terminator
// The entry number is 16-bit: entries are numbered 1 to kLastEntryNumber.
const int kLastEntryNumber = 32767;
