// Emptying a folder of the updater's own (the work folder, the backup folder).
#pragma once

#include "apply/apply.h"

// Deletes every file directly in folder (which ends in a backslash) but
// the one named keep (compared without regard to case), each by the exact name
// the folder lists (platform.h: names that would lead elsewhere are never
// listed). Sub-folders stay, and so do files that can't be deleted, such as
// read-only ones: attributes are not changed first.
void DeleteFilesExcept(const char* folder, const char* keep);
