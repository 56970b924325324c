// An update folder: what skpack build writes and embed and inspect read.
#pragma once

#include <string>

#include "core/resource_ids.h"
#include "tools/skpack/files.h"

struct UpdateFolder {
    Bytes descriptor; // descriptor.ini, resource DATA 1000
    Bytes fileList;   // filelist.ini, resource DATA 1001
    Bytes store;      // store.bin, resource DATA 1002 (the packed-file store)
};

UpdateFolder ReadUpdateFolder(const std::string& folder);

// The update in path: an update folder, or an updater executable (the host
// updater with its resource archive, or SkUpdate.exe with its DATA resources).
// Throws SkpackError when path holds no update.
UpdateFolder LoadUpdate(const std::string& path);
