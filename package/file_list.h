// The file list ("temp1.cab" in the work folder): which files to replace,
// delete or patch, section by section. Each entry N of a section has the keys
// "File<N>Flag" (the action), "File<N>Dest" (the destination name, relative to
// the section's folder) and, for every action but delete, "File<N>CAB" (its
// packed file in the work folder).
#pragma once

#include <cstddef>

#include "core/limits.h"

// Reads entry n of section from the file list at the shared state's file list
// path. Returns its action flag; 0 (or a missing flag) leaves both outputs as
// they were. Otherwise fills destination (kFileListNameSize bytes) and, unless
// the flag is 3 (delete), packedPath (packedPathSize bytes) with the work
// folder + the packed file's name. The packed path is left empty, so the entry
// fails to expand, when it is too long for the buffer or the name is not a
// plain file name of the work folder (a path elsewhere, the file list, the
// descriptor): an expansion deletes its source.
int ReadEntry(const char* section, int n, char* destination, char* packedPath,
              size_t packedPathSize);
