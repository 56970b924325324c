// The patch generator: writes the patch (format/patch_format.h) that rebuilds a
// new file from an old one, made as small as it can be after SZDD compression,
// which is how patches ship.
#pragma once

#include <cstddef>
#include <vector>

// The largest old or new file MakePatch takes (2 GiB - 1 bytes).
extern const size_t kMaxDiffFileSize;

// Returns a whole patch file, body and byte-sum trailer, that RunPatch turns
// into newData[0, newSize) when run over old[0, oldSize). Deterministic: the same
// inputs give the same bytes. Either file may be empty (its pointer then may be
// null). Throws std::length_error for a file above kMaxDiffFileSize.
//
// Time about linear in practice (a suffix array of the old file, then one scan
// of the new one); memory at its peak about 8 to 9 bytes per old byte besides
// the two files and the patch.
std::vector<unsigned char> MakePatch(const unsigned char* old, size_t oldSize,
                                     const unsigned char* newData, size_t newSize);
