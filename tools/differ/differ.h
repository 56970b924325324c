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
// whole and give MakePatch's bytes. Larger ones are diffed a stretch of the new
// file at a time, each against a window of the old file around the stretch's
// place were the file grown or shrunk evenly (PlanDiffWindows): an edit in
// place, an insertion or a deletion finds its old bytes as the whole-file diff
// would; bytes moved farther than the window's margin from that place are sent
// as literal bytes. The window's copies still name old offsets anywhere, so
// the patch is an ordinary one for the updater.

// The largest old or new file the patch format takes (4 GiB - 1 bytes).
extern const uint64_t kMaxWindowedFileSize;
// The least budget MakePatchWithin keeps to (smaller budgets are raised to it).
extern const uint64_t kLeastDiffMemory;

// Memory MakePatch needs at its peak for files of these sizes, with both files
// and the patch in hand (an estimate that errs on the high side).
uint64_t WholeFileDiffMemory(uint64_t oldSize, uint64_t newSize);

struct DiffWindows {
    uint64_t stretch; // new bytes diffed at a time
    uint64_t margin;  // old bytes searched before and after the stretch's place
    uint64_t window;  // old bytes in hand: stretch + 2 margins, at most the old file
};
DiffWindows PlanDiffWindows(uint64_t oldSize, uint64_t memory);

// Reads size bytes from offset of a file into out; throws when it cannot.
typedef std::function<void(uint64_t offset, size_t size, unsigned char* out)> DiffReader;
// Takes the next piece of the patch.
typedef std::function<void(const unsigned char* bytes, size_t size)> DiffSink;

// Hands sink the whole patch (body and trailer), piece by piece, keeping to
// about memory bytes (at least kLeastDiffMemory) besides the sink's own.
// Deterministic. Throws std::length_error for a file above kMaxWindowedFileSize.
void MakePatchWithin(uint64_t oldSize, const DiffReader& readOld, uint64_t newSize,
                     const DiffReader& readNew, uint64_t memory, const DiffSink& sink);

// The windowed diff itself, whatever the files' sizes (MakePatchWithin's path
// for large files; tests take it with small windows).
void MakePatchInWindows(uint64_t oldSize, const DiffReader& readOld, uint64_t newSize,
                        const DiffReader& readNew, const DiffWindows& plan, const DiffSink& sink);
