/*
 * Builds an update folder entry by entry: each Add writes the entry's Flag, Dest and, except for
 * deletes, CAB keys into the file list text and appends its record (and any spilled bytes) to the
 * store. Section entry counts are written lazily as later sections begin, so Add calls must come
 * in section order. Finish writes the remaining counts, the descriptor and file list, commits the
 * store and writes or removes the builds file.
 */
#include "tools/skpack/update_writer.h"

#include <algorithm>

#include <filesystem>
#include <utility>

#include "format/profile_text.h"
#include "package/file_list.h"
#include "tools/skpack/update_folder.h"

namespace {

// The text with section's key set to value (the text as it was when it cannot be written).
std::string Write(const std::string& text, const char* section, const char* key,
                  const std::string& value) {
    std::string result;
    return ProfileWriteText(text, section, key, value.c_str(), &result) ? result : text;
}

Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The store's path in the folder, made when it is missing.
std::string StorePath(const std::string& folder) {
    // The folder is made here because the constructor opens the store with this path right after.
    std::filesystem::create_directories(std::filesystem::path(folder));
    return folder + "/store.bin";
}

} // namespace

UpdateWriter::UpdateWriter(const std::string& folder, UpdateTexts texts)
    : folder_(folder), texts_(std::move(texts)), store_(StorePath(folder)) {}

void UpdateWriter::CountSectionsBefore(int section) {
    // counted_ only grows, so each NumFiles is written once; an Add for a section already counted
    // would leave its written count stale.
    for (; counted_ < section; ++counted_) {
        texts_.fileList = Write(texts_.fileList, kSections[counted_].name, "NumFiles",
                                std::to_string(counts_[counted_]));
    }
}

void UpdateWriter::Add(SectionId section, int flag, const std::string& destination,
                       const Bytes& record, const std::string& spill) {
    CountSectionsBefore(section);
    std::string& list = texts_.fileList;
    const char* name = kSections[section].name;
    // The entry's number as the updater reads the list: the walk over the
    // counts so far, this entry counted.
    ++counts_[section];
    SectionSpan spans[kSectionCount];
    bool folderKnown[kSectionCount];
    std::fill(folderKnown, folderKnown + kSectionCount, true);
    // The updater's numbering walk decides each entry's number, so running it over the counts with
    // this entry included gives the number the updater will read.
    WalkFileList(counts_, folderKnown, spans);
    // A shorter span means this entry falls past the last number the updater reads.
    if (spans[section].count != counts_[section]) {
        throw SkpackError("an update holds at most " + std::to_string(kLastEntryNumber) +
                          " entries: the updater reads none past that number");
    }
    // With a section's span starting at 5 and this its third entry, the prefix is File7.
    std::string prefix = "File" + std::to_string(spans[section].first + spans[section].count - 1);
    ++entries_;
    list = Write(list, name, (prefix + "Flag").c_str(), std::to_string(flag));
    list = Write(list, name, (prefix + "Dest").c_str(), destination);
    if (flag != kActionDelete) {
        // Records are named in store order, counted apart from entries because deletes have none.
        list = Write(list, name, (prefix + "CAB").c_str(), PackedName(records_++));
        store_.Write(record.data(), record.size());
        storeSize_ += record.size();
        if (!spill.empty()) {
            InputFile in(spill);
            Bytes piece;
            for (uint64_t at = 0; at < in.Size(); at += piece.size()) {
                // A 2.5 MiB spill is copied as 1 MiB, 1 MiB, then 0.5 MiB.
                piece.resize(static_cast<size_t>(std::min<uint64_t>(in.Size() - at, 1 << 20)));
                in.ReadAt(at, piece.size(), piece.data());
                store_.Write(piece.data(), piece.size());
            }
            storeSize_ += in.Size();
            RemoveFile(spill);
        }
    }
}

void UpdateWriter::Finish(const std::vector<uint32_t>& builds) {
    // Writes the counts of every section still unwritten, including those with no entry.
    CountSectionsBefore(kSectionCount);
    std::string& list = texts_.fileList;
    list = Write(list, "General", "TotalFiles", std::to_string(entries_));
    if (texts_.message) {
        list = Write(list, "General", "Message", *texts_.message);
    }
    std::string& descriptor = texts_.descriptor;
    std::string version;
    if (texts_.build) {
        descriptor = Write(descriptor, "Build", "version", *texts_.build);
    } else if (!ProfileFindValue(descriptor, "Build", "version", &version)) {
        descriptor = Write(descriptor, "Build", "version", "0");
    }
    if (texts_.command) {
        descriptor = Write(descriptor, "General", "Command", *texts_.command);
    }

    WriteWholeFile(folder_ + "/descriptor.ini", BytesOf(descriptor));
    WriteWholeFile(folder_ + "/filelist.ini", BytesOf(list));
    store_.Commit();
    std::string buildsPath = folder_ + "/" + kBuildsFileName;
    if (builds.empty()) {
        // Removing it stops a builds file left in the folder from an earlier run from outliving
        // this update.
        RemoveFile(buildsPath);
    } else {
        WriteWholeFile(buildsPath, BytesOf(BuildsText(builds)));
    }
}
