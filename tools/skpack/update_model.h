// What an update holds, entry by entry, and what is wrong with it: the reading
// that skpack inspect prints and skpack verify checks against an installation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apply/entry_rule.h"
#include "core/sections.h"
#include "tools/skpack/update_folder.h"

struct UpdateEntry {
    int number = 0;
    SectionId section = kSectionCore;
    int flag = 0; // package/file_list.h
    // As the updater reads it: its first kFileListNameSize - 1 bytes.
    std::string destination;
    std::string packedName; // empty for a delete
    int storeIndex = -1;    // the record of the packed file, or -1
    Bytes expanded;         // the packed file expanded (a patch: the patch file)
    bool packedDamaged = false;
    // The model's problem that says why the updater can never apply the
    // entry, whatever the installation; empty when it may apply.
    std::string neverApplies;
    // The target's bytes as an earlier entry of the update leaves them (it
    // replaced the file, or patched one whose bytes were known), or null when
    // they are the installation's. Set for patches only.
    std::shared_ptr<const Bytes> targetBefore;
    int targetSetBy = 0; // the number of that earlier entry
};

struct UpdateModel {
    int totalFiles = -1;
    // Every entry the updater reads, in its order; entries numbered past the
    // last number it reads are not here (a problem names them).
    std::vector<UpdateEntry> entries;
    std::vector<Bytes> records; // the packed-file store's records
    std::vector<std::string> problems;
    std::vector<std::string> notes; // not wrong, but worth knowing
};

UpdateModel AnalyseUpdate(const UpdateFolder& update);

const char* ActionName(int flag);

// A section's folder inside the installation ("" for Core: the installation
// itself), or null where a setting names it (Template, Dict) or nothing does
// (Help): the folder set the updater builds, relative to the install folder.
const char* SectionFolderInside(SectionId section);

// The largest old file the updater can patch: it reads the whole file into
// memory, and refuses a size of 0xFFFFFFFF.
const uint64_t kLargestPatchedFile = 0xFFFFFFFEu;

// A patch run over bytes in memory as the updater runs it on a file: the facts
// its rule takes (apply/entry_rule.h, RulePatchRun). old null: the file is
// missing. rebuilt takes what the patch made. A result past limit bytes stops
// the run with *cut set (the facts then say it did not run).
PatchRunFacts PatchRunOverBytes(const Bytes& patch, const Bytes* old, Bytes* rebuilt,
                                uint64_t limit, bool* cut);
