// Administrator rights when the installation needs them.
//
// A process that may not create files in the main executable's folder (a
// standard user's process under "C:\Program Files") and is not elevated
// leaves the update to a copy of itself started with the verb "runas". The
// sequence, after the start-up checks and the work folder:
//   1. the folder set is built (from the registry, or by asking the user):
//      everything the copy would have to ask is asked here; the installation
//      is held to the copy's proof, and the users' sections are applied as
//      the user (users_sections.h), the backup question with them;
//   2. the start-up mutex "Sketra9StartUp", which the copy's instance guard
//      waits for, is released;
//   3. the copy is started with the same arguments plus kElevatedCopyMarker and
//      the folder set, and waited for (the user declining: message 116, stop);
//   4. the copy's outcome comes back as its exit code, and this process
//      records it in its own descriptor; unless silent, and only when the copy
//      recorded an outcome, it takes the start-up mutex again and restarts the
//      application, as the user: an elevated application would write files
//      the user does not own.
// The copy never starts another copy and never restarts the application.
//
// The copy acts on nothing a standard user can change (elevation.cpp has the
// rule). An elevated process that still may not write goes on: it cannot write
// its journal, so it changes nothing and says so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "control/control.h"
#include "control/users_sections.h"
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

// True when the copy's command line holds kCopyBackupWord as an argument
// before the marker.
bool CopyBackupAnswer(const char* commandLine);

// The copy's command line: the arguments, a blank, the marker with the folder
// set. False when it does not fit.
bool ElevatedCopyCommandLine(const char* commandLine, const FolderSet& folders, char* copy,
                             size_t size);

// True when the command line's last argument is the marker with a whole folder
// set (every folder of it, each fitting its buffer, no NUL inside); folders
// then holds it.
bool ReadElevatedCopyCommandLine(const char* commandLine, FolderSet* folders);

// True when this process must leave the update to an elevated copy: it is not
// the copy, creating a file in the main executable's folder is denied, and it
// is not elevated. Any other failure of that probe (a missing folder, a full
// disk) is not one that rights would mend: the run goes on and meets it.
bool NeedsElevation();

// The copy's exit code: its outcome as its descriptor recorded it ("CurStat"
// 3, or 4 with "ErrorCode"), or none (it stopped before the worker).
uint32_t CopyExitCode();
// False when the copy recorded no outcome; else *failed is its "ErrorCode" (0
// for "CurStat" 3).
bool ReadCopyExitCode(uint32_t code, int* failed);

// Steps 2 to 4 above, for the process that is not the copy; the shared state
// holds the folder set. pass (null for an undo): the users' sections this
// process applied (users_sections.h): the copy takes its backup answer, and
// once the copy returned an outcome the users' journal is finished and their
// failed entries join the copy's in the outcome.
void RunElevatedCopy(const char* commandLine, UsersPass* pass = nullptr);
