// The writer of an update folder (tools/skpack/update_folder.h): store.bin as
// its records come, entry by entry, then filelist.ini, descriptor.ini and
// builds.txt.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/sections.h"
#include "tools/skpack/files.h"

// The texts the update starts from and the keys written over them.
struct UpdateTexts {
    std::string descriptor; // the descriptor's template ("" for none): its sections are kept
    std::string fileList;   // the file list's template: its sections are kept
    std::optional<std::string> build;   // the descriptor's [Build] version; else the
                                        // template's, else 0
    std::optional<std::string> command; // the descriptor's [General] Command
    std::optional<std::string> message; // the file list's [General] Message
};

class UpdateWriter {
  public:
    // Makes the folder when it is missing and starts its store.
    UpdateWriter(const std::string& folder, UpdateTexts texts);

    // The next entry of the file list, in its order (by section, as the
    // updater applies them): its flag (package/file_list.h), its
    // destination and, but for a delete, its store record.
    // A record too large to hold comes as its length field in record and its
    // bytes in the file spill, which is removed once copied.
    void Add(SectionId section, int flag, const std::string& destination, const Bytes& record,
             const std::string& spill = "");

    // Writes descriptor.ini and filelist.ini, puts store.bin in place and
    // writes builds.txt with the builds the update is for (removes it when
    // there are none).
    void Finish(const std::vector<uint32_t>& builds);

    int Entries() const {
        return entries_;
    }
    uint64_t StoreSize() const {
        return storeSize_;
    }

  private:
    // Writes the entry count of every section before this one; each count
    // follows its section's entries, also for a section without any.
    void CountSectionsBefore(int section);

    std::string folder_;
    UpdateTexts texts_;
    OutputFile store_;
    uint64_t storeSize_ = 0;
    size_t records_ = 0;
    int entries_ = 0;
    int counts_[kSectionCount] = {};
    int counted_ = 0; // the sections whose counts are written
};
