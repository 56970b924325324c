// Emptying a folder of the updater's own (the work folder, the backup folder).
#pragma once

#include "apply/apply.h"
#include "core/waiting_files.h"

// Deletes every plain file directly in folder (which ends in a backslash) but
// the ones named keep and alsoKeep (compared without regard to case; null or
// empty: none), each by the exact name
// the folder lists (platform.h: names that would lead elsewhere are never
// listed). Sub-folders stay, and so do links, and files that can't be deleted,
// such as read-only ones: attributes are not changed first. A folder that is
// itself a link is left as it is.
// waits, when given: each delete waits out a brief lock (core/waiting_files.h).
void DeleteFilesExcept(const char* folder, const char* keep, const char* alsoKeep = nullptr,
                       FileWaits* waits = nullptr);
