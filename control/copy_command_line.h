// The command line of the copy with administrator rights: the first process's
// arguments, the backup answer it hands over, and the folder set it built,
// written by the first process and read back by the copy. Pure text work: no
// state, no system call.
#pragma once

#include <cstddef>

#include "control/control.h"
#include "core/sections.h"

// The start of the last argument of the copy's command line, which the
// folder set follows: each folder in hexadecimal, "." between them (a path may
// hold "-s" or a blank; hexadecimal digits and "." hold neither), so the copy
// is silent exactly when the original was.
extern const char kElevatedCopyMarker[];
// The argument before the marker that tells the copy the user answered Yes to
// the backup question, which the first process asked: the copy asks nothing
// of it. Only the user's choice rides on it.
extern const char kCopyBackupWord[];

// The copy's command line: the arguments, a blank, the marker with the folder
// set. False when it does not fit.
bool ElevatedCopyCommandLine(const char* commandLine, const FolderSet& folders, char* copy,
                             size_t size);

// True when the command line's last argument is the marker with a whole folder
// set (every folder of it, each fitting its buffer, no NUL inside); folders
// then holds it, every "/" a "\".
bool ReadElevatedCopyCommandLine(const char* commandLine, FolderSet* folders);

// True when the copy's command line holds kCopyBackupWord as an argument
// before the marker.
bool CopyBackupAnswer(const char* commandLine);
