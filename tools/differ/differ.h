// The patch generator: writes the patch (format/patch_format.h) that rebuilds a
// new file from an old one, made as small as it can be after SZDD compression,
// which is how patches ship.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The patch of files too large to hold, made within a memory budget.
//
// Files whose whole-file diff fits the budget (WholeFileDiffMemory) are read
// whole and give MakePatch's bytes. Larger ones go through an index of the old
// file: a hash of a block of 32 bytes every stride bytes, the stride chosen so
// the index fits the budget and holds at most a block every 64 old bytes
// (PlanLargeDiff). The new file is read a stretch at
// a time and scanned for blocks in the index; a match found is followed
// forward and backward through the old file, read a piece at a time, and
// through sparse changes. A match of 32 + stride - 1 bytes or more is found
// wherever it lies in the old file, so moved blocks are copied; shorter ones
// may be missed where the whole-file diff finds them.

// The largest old or new file the patch format takes (4 GiB - 1 bytes).
extern const uint64_t kMaxPatchedFileSize;
// The least budget MakePatchWithin keeps to (smaller budgets are raised to it).
extern const uint64_t kLeastDiffMemory;

// Memory MakePatch needs at its peak for files of these sizes, with both files
// and the patch in hand (an estimate that errs on the high side).
uint64_t WholeFileDiffMemory(uint64_t oldSize, uint64_t newSize);

struct LargeDiffPlan {
    uint64_t stretch; // new bytes in hand at a time
    uint32_t stride;  // old bytes from one indexed block to the next
    uint64_t slots;   // of the index, 8 bytes each (rounded up to a power of two)
};
LargeDiffPlan PlanLargeDiff(uint64_t oldSize, uint64_t memory);

// Reads size bytes from offset of a file into out; throws when it cannot.
typedef std::function<void(uint64_t offset, size_t size, unsigned char* out)> DiffReader;
// Takes the next piece of the patch.
typedef std::function<void(const unsigned char* bytes, size_t size)> DiffSink;

// Hands sink the whole patch (body and trailer), piece by piece, keeping to
// about memory bytes (at least kLeastDiffMemory) besides the sink's own.
// Deterministic. Throws std::length_error for a file above kMaxPatchedFileSize.
void MakePatchWithin(uint64_t oldSize, const DiffReader& readOld, uint64_t newSize,
                     const DiffReader& readNew, uint64_t memory, const DiffSink& sink);

// The large-file path itself, whatever the files' sizes (tests take it with
// small stretches).
void MakeLargePatch(uint64_t oldSize, const DiffReader& readOld, uint64_t newSize,
                    const DiffReader& readNew, const LargeDiffPlan& plan, const DiffSink& sink);
