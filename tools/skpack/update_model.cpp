#include "tools/skpack/update_model.h"

#include <cstring>
#include <map>
#include <regex>
#include <set>

#include "core/file_names.h"
#include "core/sections.h"
#include "format/packed_store.h"
#include "format/patch_format.h"
#include "format/profile_text.h"
#include "format/szdd.h"
#include "package/file_list.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string ReadString(const ProfileIndex& list, const std::string& section,
                       const std::string& key) {
    std::string value;
    return list.Find(section.c_str(), key.c_str(), &value) ? value : "";
}

// The entry numbers named by File<N>... keys, per section (lower case).
std::map<std::string, std::set<int>> NumberedKeys(const std::string& text) {
    std::map<std::string, std::set<int>> numbers;
    std::string section;
    std::regex header(R"(^\s*\[([^\]]*)\])");
    std::regex key(R"(^\s*file(-?\d+)(flag|dest|cab)\s*=)", std::regex::icase);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        std::smatch match;
        if (std::regex_search(line, match, header)) {
            section = Lower(match[1].str());
            numbers[section];
        } else if (std::regex_search(line, match, key)) {
            numbers[section].insert(std::stoi(match[1].str()));
        }
    }
    return numbers;
}

// Expands a packed file; false when it is short or damaged.
bool Expand(const Bytes& packed, Bytes* out) {
    SzddHeader header;
    if (!SzddParseHeader(packed.data(), packed.size(), &header)) {
        *out = packed; // not compressed: the updater copies it as it is
        return true;
    }
    size_t payload = packed.size() - kSzddHeaderSize;
    if (header.expandedSize > SzddMaxExpandedSize(payload)) {
        return false;
    }
    out->resize(header.expandedSize);
    return SzddDecode(packed.data() + kSzddHeaderSize, payload, out->data(), out->size()) ==
           out->size();
}

} // namespace

const char* ActionName(int flag) {
    switch (flag) {
    case kActionPatch:
        return "patch";
    case kActionReplaceAlso:
    case kActionReplace:
        return "replace";
    case kActionDelete:
        return "delete";
    default:
        return "nothing";
    }
}

UpdateModel AnalyseUpdate(const UpdateFolder& update) {
    UpdateModel model;
    std::string text(update.fileList.begin(), update.fileList.end());
    ProfileIndex list(text); // parsed once: a list may hold thousands of entries

    size_t offset = 0;
    StoreRecord record;
    StoreStep step;
    while ((step = NextStoreRecord(update.store.data(), update.store.size(), &offset, &record)) ==
           kStoreRecord) {
        model.records.emplace_back(record.data, record.data + record.size);
    }
    if (step == kStoreDamaged) {
        model.problems.push_back("the packed-file store is damaged at offset " +
                                 std::to_string(offset) +
                                 " (the updater stops with \"Error reading main File\")");
    }

    model.totalFiles = ProfileReadInt(list, "General", "TotalFiles", -1);
    std::map<std::string, std::set<int>> keys = NumberedKeys(text);
    // The records by the names the updater unpacks them to, folded as it
    // compares names: an entry finds its packed file only under one of them.
    std::map<std::string, size_t> recordNamed;
    for (size_t i = 0; i < model.records.size(); ++i) {
        recordNamed[Lower(PackedName(i))] = i;
    }
    std::vector<bool> used(model.records.size(), false);
    int number = 1;
    int counted = 0;
    for (int id = 0; id < kSectionCount; ++id) {
        const char* section = kSections[id].name;
        int count = ProfileReadInt(list, section, "NumFiles", 0);
        if (count < 0) {
            model.problems.push_back(std::string("section ") + section +
                                     ": NumFiles is negative (" + std::to_string(count) + ")");
            count = 0;
        }
        std::set<int>& named = keys[Lower(section)];
        for (int i = 0; i < count; ++i, ++number) {
            named.erase(number);
            UpdateEntry entry;
            entry.number = number;
            entry.section = static_cast<SectionId>(id);
            std::string prefix = "File" + std::to_string(number);
            entry.flag = ProfileReadInt(list, section, (prefix + "Flag").c_str(), 0);
            entry.destination = ReadString(list, section, prefix + "Dest");
            std::string where = "entry " + std::to_string(number) + " (" + section + ")";
            if (entry.flag == 0) {
                model.problems.push_back(where + " has no flag: a gap in the numbering");
            } else if (!IsAction(entry.flag)) {
                model.problems.push_back(where + " has flag " + std::to_string(entry.flag) +
                                         ", which does nothing");
            }
            if (entry.flag != 0 && !IsSafeDestinationName(entry.destination.c_str())) {
                model.problems.push_back(where + " names an unsafe destination \"" +
                                         entry.destination + "\" (the updater skips it)");
            }
            if (entry.flag != 0 && entry.flag != kActionDelete) {
                entry.packedName = ReadString(list, section, prefix + "CAB");
                auto packed = recordNamed.find(Lower(entry.packedName));
                if (packed != recordNamed.end()) {
                    entry.storeIndex = static_cast<int>(packed->second);
                    used[packed->second] = true;
                    entry.packedDamaged = !Expand(model.records[packed->second], &entry.expanded);
                    if (entry.packedDamaged) {
                        model.problems.push_back(where + ": its packed file " + entry.packedName +
                                                 " is damaged (it ends before its expanded size)");
                    } else if (entry.flag == kActionPatch &&
                               entry.expanded.size() < kPatchTrailerSize) {
                        model.problems.push_back(where + ": its patch is shorter than " +
                                                 std::to_string(kPatchTrailerSize) + " bytes");
                    }
                } else {
                    model.problems.push_back(where + " names the packed file \"" +
                                             entry.packedName + "\", which is not in the store");
                }
            }
            model.entries.push_back(entry);
        }
        counted += count;
        for (int stray : named) {
            model.problems.push_back(std::string("section ") + section + " has keys of entry " +
                                     std::to_string(stray) + ", outside its numbers");
        }
    }
    if (model.totalFiles <= 0) {
        model.problems.push_back("TotalFiles is missing or not above 0: the updater stops with "
                                 "\"There were no files in the update.\"");
    } else if (model.totalFiles != counted) {
        model.problems.push_back("TotalFiles is " + std::to_string(model.totalFiles) +
                                 " but the applied sections hold " + std::to_string(counted) +
                                 " entries");
    }
    for (size_t i = 0; i < used.size(); ++i) {
        if (!used[i]) {
            model.notes.push_back(PackedName(i) + " is not used by any entry");
        }
    }
    std::set<std::string> applied;
    for (const SectionInfo& info : kSections) {
        applied.insert(Lower(info.name));
    }
    for (const auto& [section, numbers] : keys) {
        if (!applied.count(section) && section != "general" && !section.empty()) {
            model.notes.push_back("section [" + section + "] is not applied by the updater");
        }
    }
    return model;
}
