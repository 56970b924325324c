// Rules for the names the updater meets in the file list and the work folder.
#pragma once

// Compares two file names folding only A-Z onto a-z, as the updater always has.
bool SameFileName(const char* a, const char* b);

// True when a destination name from the file list stays inside its section's
// folder: not empty, not absolute ("\x", "/x"), no drive or stream (":"), no ".."
// component, and none of the characters Windows refuses in names (control
// characters and < > " | ? *). An update that names anything else is damaged or
// hostile; its entry is skipped.
bool IsSafeDestinationName(const char* name);
