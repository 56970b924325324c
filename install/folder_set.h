// The destination folder set: where each section of the file list goes.
#pragma once

// Finds the install folder (from the registered shell command, or by asking the
// user) and computes the folder of every section into the shared state. False
// when the install folder is not found (no command and the dialog cancelled) or
// a folder does not fit its buffer.
bool BuildFolderSet();
