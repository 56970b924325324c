// What an update holds, entry by entry, and what is wrong with it: the reading
// that skpack inspect prints and skpack verify checks against an installation.
#pragma once

#include <string>
#include <vector>

#include "core/sections.h"
#include "tools/skpack/update_folder.h"

struct UpdateEntry {
    int number = 0;
    SectionId section = kSectionCore;
    int flag = 0; // tools/skpack/entry_flags.h
    std::string destination;
    std::string packedName; // empty for a delete
    int storeIndex = -1;    // the record of the packed file, or -1
    Bytes expanded;         // the packed file expanded (a patch: the patch file)
    bool packedDamaged = false;
};

struct UpdateModel {
    int totalFiles = -1;
    std::vector<UpdateEntry> entries;
    std::vector<Bytes> records; // the packed-file store's records
    std::vector<std::string> problems;
    std::vector<std::string> notes; // not wrong, but worth knowing
};

UpdateModel AnalyseUpdate(const UpdateFolder& update);

const char* ActionName(int flag);
