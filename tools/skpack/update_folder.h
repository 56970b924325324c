// An update folder: what skpack build writes and embed and inspect read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/resource_ids.h"
#include "tools/skpack/files.h"

struct UpdateFolder {
    Bytes descriptor; // descriptor.ini, resource DATA 1000
    Bytes fileList;   // filelist.ini, resource DATA 1001
    Bytes store;      // store.bin, resource DATA 1002 (the packed-file store)
    // builds.txt: the byte sums of the main executable the update is for,
    // which skpack embed writes into the updater's known-build table. Not a
    // resource: an updater holds them in its table.
    std::vector<uint32_t> builds;
};

const char kBuildsFileName[] = "builds.txt";

// builds.txt: a comment line, then one "0x%08X" a line.
std::string BuildsText(const std::vector<uint32_t>& builds);

UpdateFolder ReadUpdateFolder(const std::string& folder);

// The name the updater gives the store's record index in its work folder
// (format/packed_store.h).
std::string PackedName(size_t index);

// The update in path: an update folder, or an updater executable (the host
// updater with its resource archive, or SkUpdate.exe with its DATA resources).
// Throws SkpackError when path holds no update.
UpdateFolder LoadUpdate(const std::string& path);
