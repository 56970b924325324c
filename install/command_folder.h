// The folder of the main executable, from a registered shell command such as
// "\"C:\Program Files\Sketra\Sketra9.exe\" \"%1\"" or from a picked path.
#pragma once

#include <cstddef>

#include "install/install.h"

// Drops a leading double quote and cuts the text after its last backslash, which
// stays: the arguments of a shell command lie behind it and fall away. Returns
// false, with folder empty, when the text has no backslash at all (no folder to
// take) or the folder does not fit in size bytes.
bool CommandFolder(const char* command, char* folder, size_t size);
