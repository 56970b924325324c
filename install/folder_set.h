// The destination folder set: where each section of the file list goes.
#pragma once

// The registered shell command keys under HKEY_CLASSES_ROOT, first to last.
extern const char* const kFolderSetCommandKeys[3];

// Finds the install folder (from the registered shell command, or by asking the
// user) and computes the folder of every section into the shared state. False
// when the install folder is not found (no command and the dialog cancelled) or
// a folder does not fit its buffer.
bool BuildFolderSet();
