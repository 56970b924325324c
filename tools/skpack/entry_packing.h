// The work of an update's entries: each planned file made into what the update
// carries for it, diffed and compressed.
#pragma once

#include "tools/skpack/update_plan.h"

struct PackedEntry {
    int flag = 0; // package/file_list.h; 0 for an unchanged file, which has no entry
    Bytes record; // its store record (format/packed_store.h); empty for a delete
};

// A changed file becomes a patch when its compressed patch is smaller than the
// compressed new file, else a replace; an added file a replace; a removed one
// a delete. Reads the files through the trees' readers; safe to call for
// several files at once.
PackedEntry PackEntry(const PlannedFile& file, const Tree& oldTree, const Tree& newTree);
