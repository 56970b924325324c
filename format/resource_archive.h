// The resource archive: how the host updater carries its resources. skpack
// embed appends one to the updater's executable; the host platform finds its
// own resources in it, as the Windows updater finds them in its resource section.
//
//   | offset          | size    | field                                        |
//   |-----------------|---------|----------------------------------------------|
//   | 0               | ...     | the resources' bytes, one after the other     |
//   | D               | 16 * n  | directory: per resource type, id, offset, size|
//   |                 |         | (u32 little-endian each; offset from 0)       |
//   | D + 16 * n      | 4       | n, the number of resources                    |
//   | D + 16 * n + 4  | 4       | D, the directory's offset                     |
//   | D + 16 * n + 8  | 8       | the archive's whole size A, u64               |
//   | D + 16 * n + 16 | 8       | magic "SKRSRC01"                              |
//
// The archive is the last A bytes of the executable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/format.h"

const uint32_t kResourceTypeData = 10; // RT_RCDATA, the "DATA" resources
const size_t kResourceTrailerSize = 24;

struct ArchiveResource {
    uint32_t type;
    uint32_t id;
    const unsigned char* data;
    uint32_t size;
};

// Finds the archive at the end of file (the whole executable) and checks that
// every resource lies inside it. Returns false when there is none or it is
// damaged; *archiveStart is where it begins in file.
bool ParseResourceArchive(const unsigned char* file, size_t size,
                          std::vector<ArchiveResource>* resources, size_t* archiveStart);

// The archive holding the resources, ready to append to an executable.
std::vector<unsigned char> BuildResourceArchive(const std::vector<ArchiveResource>& resources);
