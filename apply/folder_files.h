// Emptying a folder of the updater's own (the work folder, the backup folder).
#pragma once

#include "apply/apply.h"

// Deletes every file directly in folder (which ends in a backslash) but the one
// named keep (compared without regard to case). Sub-folders stay, and so do
// files that can't be deleted, such as read-only ones: attributes are not
// changed first.
void DeleteFilesExcept(const char* folder, const char* keep);
