// Rules for the names the updater meets in the file list and the work folder.
#pragma once

#include "core/core.h"

// Compares two file names folding only A-Z onto a-z: the file names of the
// update are ANSI bytes, and no other letter is folded.
bool SameFileName(const char* a, const char* b);

// True when a destination name from the file list stays inside its section's
// folder: not empty, not absolute ("\x", "/x"), no drive or stream (":"), no ".."
// component, and none of the characters Windows refuses in names (control
// characters and < > " | ? *). An update that names anything else is damaged or
// hostile; its entry is skipped.
bool IsSafeDestinationName(const char* name);

// True when Windows may take the name for another file's: it drops trailing dots
// and blanks from a name ("temp1.cab." opens "temp1.cab"), and a name with '~'
// may be the short 8.3 name of another ("SKUPDA~1.INI" for "SKUpdate.ini").
bool MayNameAnotherFile(const char* name);
