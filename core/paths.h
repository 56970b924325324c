// Paths made from parts, in fixed buffers.
#pragma once

#include <cstddef>

#include "core/core.h"

// Writes first + second + third into path (size bytes). False, with path
// empty, when the whole does not fit: a cut path names another file.
bool JoinPath(char* path, size_t size, const char* first, const char* second,
              const char* third = "");

// The file name in folder, which may or may not end in a backslash.
bool PathInFolder(char* path, size_t size, const char* folder, const char* name);

// True when path, or any folder on the way to it, is a link (a junction, a
// symbolic link): a process with administrator rights must not follow one a
// standard user may have put there.
bool PathCrossesLink(const char* path);
