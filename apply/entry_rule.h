// The one rule for what becomes of an entry: the facts of the entry in, the
// step out. Pure: it touches no file. The updater (apply_sections.cpp) gathers
// the facts from the disk and the journal and carries the step out; skpack
// verify and inspect gather them from their model of the installation and
// report the step. A change to what the updater does to an entry is made here,
// and both follow it.
//
// The rule runs in two stages for a patch: the updater learns whether a patch
// fits its file only by running it, so RuleEntry says "patch", and
// RulePatchRun says, from what the run found, whether the result goes into
// place, was there already, or why the entry fails.
#pragma once

#include <cstdint>

#include "apply/apply.h"
#include "format/fingerprint.h"

enum EntryStep {
    kStepNone,         // no action (flag 0 or unknown): nothing to do, and no failure
    kStepDone,         // the target holds what the entry makes: an earlier run did it
    kStepPassed,       // a later entry's claim holds: an earlier run went on past it
    kStepAlreadyThere, // a patch whose file holds its result already: nothing changes
    kStepReplace,      // the packed file in place of the target, the folders of its name made first
    kStepDelete,       // the target deleted; one already gone is what a delete wants
    kStepPatch,        // RuleEntry: run the patch; RulePatchRun: its result goes into place
    kStepFail,         // the entry fails, for the reason beside it
};

enum EntryFailure {
    kFailureNone,
    kFailureName,          // the destination name is refused (the refusal says why)
    kFailureChanged,       // the target holds neither what the entry found nor what it makes
    kFailurePackedFile,    // no packed file, or a damaged one
    kFailureFolderMissing, // a folder the entry needs is missing, and the updater makes none
    kFailureTargetMissing, // the file to patch is missing
    kFailurePatchMisfit,   // the patch does not run to its end on the file
    kFailureChecksum,      // the patch runs, but its result's byte sum is not its trailer's
};

struct EntryRuling {
    EntryStep step;
    EntryFailure failure; // kStepFail: why; else kFailureNone
};

// Where the entry's folders stand.
enum FolderFact {
    kFoldersThere,         // every folder of its name is there
    kFolderOfNameMissing,  // a folder of its name is missing; its section's folder is there
    kSectionFolderMissing, // its section's folder is missing (and not made before its entries)
    // Not looked at before acting: the updater finds a missing folder by
    // making the folders of the name, or by writing beside the target, and
    // fails with the system's error then.
    kFoldersUnknown,
};

// What the journal of an interrupted run says of the entry's file. A run
// without a journal, and verify's dry run, have no claims.
struct ClaimFacts {
    bool claimed;         // this entry's claim on its file: before and after below
    bool laterClaimed;    // a later entry of the same file has a claim
    Fingerprint before;   // claimed: what the entry found
    Fingerprint after;    // claimed: what the entry makes
    bool targetRead;      // claimed or laterClaimed: the target's fingerprint was taken
    Fingerprint target;   // that fingerprint
    bool laterClaimHolds; // a later entry's claim (ClaimHolds) holds the target
};

struct EntryFacts {
    int flag;            // package/file_list.h
    const char* refused; // why the destination name is refused (core/paths.h), or null
    ClaimFacts claims;
    bool packedThere;   // the entry names its packed file and it is there
    bool packedDamaged; // it cannot be expanded (known to verify; the updater finds it expanding)
    FolderFact folders;
};

// What running a patch on its file found, and the patch's own claims.
struct PatchRunFacts {
    FolderFact folders;
    bool targetRead; // the target's fingerprint was taken (size, sum, whether it is there)
    Fingerprint target;
    bool ran;         // the patch ran to its end on the target
    bool sumMatches;  // and its result's byte sum is its trailer's
    bool resultRead;  // the patch's new size and trailer sum were read
    uint64_t newSize; // the size its commands make
    uint32_t trailerSum;
};

// The step for the entry, before anything is done to its file.
EntryRuling RuleEntry(const EntryFacts& facts);

// A patch's step, once it has been run (or simulated) on its file.
EntryRuling RulePatchRun(const PatchRunFacts& facts);

// True when the file holds what a patch makes: the size its commands make and
// its trailer's byte sum, the check a rebuilt file passes. A patch of one
// build of a file into another (an update for several builds) meets its
// result on the builds that already have it.
bool PatchResultHeld(const Fingerprint& file, uint64_t newSize, uint32_t trailerSum);

// True when a claim's before or after is what the file holds now.
bool ClaimHolds(const Fingerprint& now, const Fingerprint& before, const Fingerprint& after);
