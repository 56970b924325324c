// The work of an update's entries: each planned file made into what the update
// carries for it, diffed and compressed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tools/skpack/update_plan.h"

struct PackedEntry {
    int flag = 0; // package/file_list.h; 0 for an unchanged file, which has no entry
    Bytes record; // its store record (format/packed_store.h); empty for a delete
    // For a file too large to hold: record is the record's length field only,
    // and this file, which the taker removes, holds its packed bytes.
    std::string spill;
    // A chain's first patch (of the other version into the old tree's), an
    // entry of its own before this one, as record and spill are; its record
    // is empty for any other file.
    Bytes stepRecord;
    std::string stepSpill;
};

// How much memory an entry may take, and where a large one keeps its work.
struct PackLimits {
    uint64_t memory;
    std::string workFolder; // spill files are made here, named after index
    // Told (index, bytes) as a file worked through windows and pieces is read,
    // from the thread that packs it; empty: not told.
    std::function<void(size_t, uint64_t)> read;
};

// The bytes PackEntry reads of a file worked through windows and pieces (the
// new file compressed; for a patch, both files diffed), which its reports to
// limits.read add up to; 0 for a file held whole, which is not reported.
uint64_t LargeEntryReads(const PlannedFile& file, const PackLimits& limits);

// The memory PackEntry takes for a file when its files are held whole: the
// new file, its compression, the diff. Above limits.memory, PackEntry works
// through windows and pieces, within limits.memory, and spills its result.
uint64_t WholeEntryMemory(const PlannedFile& file);

// A changed file becomes a patch when its compressed patch is smaller than the
// compressed new file, else a replace; a chain its two patches (or one, when
// the old tree's version is the new) when together they are smaller; an added
// file a replace; a removed one a delete. A patch or new file of 4 KiB or
// more is stored as it is, not in SZDD, when SZDD would not make it smaller
// and it does not begin with the SZDD magic (the updater's expand service
// copies such a packed file unchanged). Reads the files through the trees'
// readers (a chain's other version through stepTree); safe to call for
// several files at once (index names its spill file). Files held whole give
// the same bytes whatever the limits.
PackedEntry PackEntry(const PlannedFile& file, const Tree& oldTree, const Tree& newTree,
                      const PackLimits& limits, size_t index, const Tree* stepTree = nullptr);
