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
// standard user may have put there. A folder named through "/" is one on the
// way too; a trailing separator ends no further folder.
bool PathCrossesLink(const char* path);

// The one rule that turns an entry into the file it acts on: its section's
// folder + "\" + its destination name, into target (size bytes), with every
// "/" of the name a "\" (a folder of the name is one on the way). False, and
// nothing is to be touched, when the folder is not known (empty), the name
// could lead out of its folder or name another file (core/file_names.h), is
// no text in the ANSI code page (Windows would write another name), or the
// whole does not fit; and, with refuseLinks (the copy with administrator
// rights), when a link lies on the way: a standard user may have put it there,
// to aim the copy's writes elsewhere. why, when given, is told which of these
// refused the entry (a text for the run's log).
bool EntryTarget(const char* folder, const char* name, bool refuseLinks, char* target, size_t size,
                 const char** why = nullptr);

// The rule's checks of the name alone, whatever its folder: null when name may
// be a destination, or why not (the text EntryTarget gives). skpack judges an
// update's entries with it, so that a check added here reaches the updater
// and the vendor's tool alike.
const char* EntryNameRefusal(const char* name);
