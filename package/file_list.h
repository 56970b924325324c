// The file list ("temp1.cab" in the work folder): which files to replace,
// delete or patch, section by section. Each entry N of a section has the keys
// "File<N>Flag" (the action), "File<N>Dest" (the destination name, relative to
// the section's folder) and, for every action but delete, "File<N>CAB" (its
// packed file in the work folder).
#pragma once

#include <cstddef>

#include "core/limits.h"
#include "package/package.h"

// The action flags of an entry ("File<N>Flag"); a missing flag reads as
// kActionNone, and any value but the four actions does nothing either.
const int kActionNone = 0;
const int kActionPatch = 1;       // rebuild the installed file from the packed patch
const int kActionReplaceAlso = 2; // a replace, as kActionReplace
const int kActionDelete = 3;      // delete the installed file; the entry has no packed file
const int kActionReplace = 4;     // the packed file in place of the installed one, or added

inline bool IsAction(int flag) {
    return flag == kActionPatch || flag == kActionReplaceAlso || flag == kActionDelete ||
           flag == kActionReplace;
}

// Where a run reads its entries: the work folder (which ends in a backslash
// and holds the packed files) and its file list.
struct WorkFiles {
    const char* folder;
    const char* fileList;
};

// Reads entry n of section from the file list. Returns its action flag; 0 (or
// a missing flag) leaves both outputs as they were. Otherwise fills destination
// (kFileListNameSize bytes) and, unless the flag is kActionDelete, packedPath
// (packedPathSize bytes) with the work folder + the packed file's name. The
// packed path is left empty, so the entry fails to expand, when it is too long
// for the buffer or the name is not a plain file name of the work folder (a
// path elsewhere, the file list, the descriptor): an expansion deletes its
// source.
int ReadEntry(const WorkFiles& work, const char* section, int n, char* destination,
              char* packedPath, size_t packedPathSize);
