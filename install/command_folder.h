// The folder of the main executable, from a registered shell command such as
// "\"C:\Program Files\Sketra\Sketra9.exe\" \"%1\"" or from a picked path.
#pragma once

#include <cstddef>

#include "install/install.h"

// Drops a leading double quote and cuts the text after its last separator,
// which stays: the arguments of a shell command lie behind it and fall away.
// A backslash is a separator anywhere; a "/" only in the executable's path (up
// to its closing quote, or unquoted to the first blank before a quote, "/",
// "-" or "%"), as Windows reads one there. The folder holds "\" alone
// (UseBackslashes, format/path_name.h). Returns false, with folder empty, when
// the text has no separator (no folder to take) or the folder does not fit in
// size bytes.
bool CommandFolder(const char* command, char* folder, size_t size);
