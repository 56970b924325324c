#include "tools/skpack/update_model.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "core/file_names.h"
#include "core/limits.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/sections.h"
#include "format/byte_sum.h"
#include "format/packed_store.h"
#include "format/patch_format.h"
#include "format/profile_text.h"
#include "format/szdd.h"
#include "package/file_list.h"

namespace {

// The longest name of a file or folder on Windows' file systems (NTFS, FAT32,
// exFAT: 255 UTF-16 units, one per byte of the single-byte ANSI code page).
const size_t kLongestName = 255;

// A list of keys or entries longer than this is cut, with a count of the rest.
const size_t kListed = 8;

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The value of a key as the updater reads it into a buffer of size bytes, and
// (when asked) its whole length, 0 when missing.
std::string ReadValue(const ProfileIndex& list, const char* section, const std::string& key,
                      size_t size, size_t* wholeLength = nullptr) {
    std::string whole;
    if (wholeLength) {
        *wholeLength = list.Find(section, key.c_str(), &whole) ? whole.size() : 0;
    }
    std::vector<char> buffer(size);
    ProfileReadString(list, section, key.c_str(), "", buffer.data(), static_cast<uint32_t>(size));
    return buffer.data();
}

// Expands a packed file as the updater does; false when it is short or
// damaged.
bool Expand(const Bytes& packed, Bytes* out) {
    SzddHeader header;
    if (!SzddDecodesAsPacked(packed.data(), packed.size(), &header)) {
        *out = packed; // not compressed, or another mode: the updater copies it as it is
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

// The entry number of a key the updater reads an entry by ("File<N>Flag",
// "File<N>Dest", "File<N>CAB", without regard to case), or false when the key
// has not that shape. *number is -1 where <N> is no number as the updater
// writes it ("05", "-1", "+5").
bool EntryKeyNumber(const std::string& key, int* number) {
    std::string folded = Lower(key);
    size_t suffix = 0;
    for (const char* field : {"flag", "dest", "cab"}) {
        size_t length = strlen(field);
        if (folded.size() > length && folded.compare(folded.size() - length, length, field) == 0) {
            suffix = length;
        }
    }
    if (suffix == 0 || folded.compare(0, 4, "file") != 0 || folded.size() <= 4 + suffix) {
        return false;
    }
    std::string digits = folded.substr(4, folded.size() - 4 - suffix);
    size_t start = digits[0] == '-' || digits[0] == '+' ? 1 : 0;
    if (start == digits.size() ||
        digits.find_first_not_of("0123456789", start) != std::string::npos) {
        return false;
    }
    // Longer numbers lie past every section's numbers: -1 says as much.
    *number = start == 0 && digits[0] != '0' && digits.size() <= 9 ? std::stoi(digits) : -1;
    return true;
}

// Names, cut after kListed with a count of the rest.
std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < kListed; ++i) {
        text += (i ? ", " : "") + names[i];
    }
    if (names.size() > kListed) {
        text += " and " + std::to_string(names.size() - kListed) + " more";
    }
    return text;
}

std::string EntryRange(int first, int64_t last) {
    return first == last ? "entry " + std::to_string(first)
                         : "entries " + std::to_string(first) + " to " + std::to_string(last);
}

std::string Where(const UpdateEntry& entry) {
    return "entry " + std::to_string(entry.number) + " (" + kSections[entry.section].name + ")";
}

// The setting that names a section's folder, for the sections whose folder
// the installation's registry gives.
const char* SettingOf(SectionId section) {
    return kSections[section].base == kFolderSetting ? kSections[section].settingName : nullptr;
}

// A destination's parts as Windows takes them: '/' is '\', and an empty part
// names no further folder.
std::vector<std::string> DestinationParts(const std::string& destination) {
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i <= destination.size(); ++i) {
        char c = i < destination.size() ? destination[i] : '\\';
        if (c != '\\' && c != '/') {
            part += c;
            continue;
        }
        if (!part.empty()) {
            parts.push_back(part);
        }
        part.clear();
    }
    return parts;
}

// True when the destination's last part is empty ("Sub\"): it names a folder,
// never a file, so nothing can be written to it or patched from it. ("." and
// ".." are unsafe names, refused before.)
bool NamesAFolder(const std::string& destination) {
    return !destination.empty() && destination.find_last_of("\\/") == destination.size() - 1;
}

size_t LastPartLength(const std::string& destination) {
    size_t slash = destination.find_last_of("\\/");
    return slash == std::string::npos ? destination.size() : destination.size() - slash - 1;
}

// The new file is written beside the target first, under the target's name
// + kNewFileSuffix.
bool NewFileNameTooLong(const std::string& destination) {
    return LastPartLength(destination) + strlen(kNewFileSuffix) > kLongestName;
}

// Why no file can ever be written at a (safe) destination, to follow an
// entry's name in a problem, or "".
std::string NoFileAt(const std::string& destination) {
    if (NamesAFolder(destination)) {
        return " has the destination \"" + destination + "\", which names a folder, not a file";
    }
    if (NewFileNameTooLong(destination)) {
        return ": its destination's file name is " + std::to_string(LastPartLength(destination)) +
               " characters long; the file the updater writes first beside it, with \"" +
               kNewFileSuffix + "\" added, would pass the " + std::to_string(kLongestName) +
               " characters a name may have";
    }
    return "";
}

// The file an entry acts on, the same for every spelling Windows takes for it:
// relative to the install folder where the folder set puts the section inside
// it, otherwise relative to the section's own folder. A safe destination's
// spellings differ only in letter case, separators and empty parts: the names
// Windows takes for another file's are unsafe.
std::string TargetKey(const UpdateEntry& entry) {
    const char* inside = SectionFolderInside(entry.section);
    std::vector<std::string> parts = DestinationParts(entry.destination);
    std::string key =
        inside ? std::string(inside) : std::string("[") + SettingOf(entry.section) + "]";
    for (const std::string& part : parts) {
        key += (key.empty() ? "" : "\\") + part;
    }
    return Lower(key);
}

// The folder a replace needs, for a message: its section's folder, which the
// updater does not make (the folders of the destination name inside it, it
// does); empty for a folder every installation has: the install folder, DATA,
// which the updater makes, and a setting's folder, which its section's note
// covers.
std::string FolderToExist(const UpdateEntry& entry) {
    if (SettingOf(entry.section) || entry.section == kSectionCore ||
        kSections[entry.section].folderMadeFirst) {
        return "";
    }
    return SectionFolderInside(entry.section);
}

// Why a patch's body can never run, or "".
std::string PatchFault(const Bytes& patch) {
    if (patch.size() < kPatchTrailerSize) {
        return "its patch is shorter than " + std::to_string(kPatchTrailerSize) + " bytes";
    }
    PatchBodyCheck check = CheckPatchBody(patch.data(), patch.size() - kPatchTrailerSize);
    if (check.status != kPatchOk) {
        unsigned char opcode = patch[check.failedAt];
        if (!IsPatchOpcode(opcode)) {
            char hex[8];
            snprintf(hex, sizeof hex, "0x%02X", opcode);
            return "its patch cannot run on any file: byte " + std::to_string(check.failedAt) +
                   " of its body, " + hex + ", is no command";
        }
        return "its patch cannot run on any file: the command at byte " +
               std::to_string(check.failedAt) + " of its body runs past the body's end";
    }
    if (check.oldSizeNeeded > kLargestPatchedFile) {
        return "its patch reads the old file up to byte " + std::to_string(check.oldSizeNeeded) +
               ", past the largest file the updater reads (" + std::to_string(kLargestPatchedFile) +
               " bytes)";
    }
    return "";
}

// A patch's output, up to a bound: a hostile patch of few bytes can ask for
// terabytes (every block copying the whole old file again).
// Files the analysis follows through a patch are at most this large; a larger
// result is left to the installation, unjudged.
const size_t kLargestFollowedFile = 256u << 20;

struct BoundedOutput {
    Bytes* bytes;
    uint64_t limit;
    bool cut;
};

bool AppendBounded(void* context, const unsigned char* bytes, size_t size) {
    BoundedOutput* out = static_cast<BoundedOutput*>(context);
    if (size > out->limit - out->bytes->size()) {
        out->cut = true;
        return false;
    }
    out->bytes->insert(out->bytes->end(), bytes, bytes + size);
    return true;
}

// What the rule compares of a file: whether it is there, its size and byte sum.
Fingerprint SizeAndSum(const Bytes& bytes) {
    Fingerprint file = {};
    file.present = true;
    file.size = bytes.size();
    file.sum = ByteSum(bytes.data(), bytes.size());
    return file;
}

// What the entries before the current one leave in a file of the installation.
struct TargetState {
    bool absent = false;                // deleted
    std::shared_ptr<const Bytes> bytes; // known; null (and not absent): the installation's
    size_t by = 0;                      // the entry that left it so, an index of the entries
    const char* how = "";
};

// The reading of the file list, entry by entry, in the updater's order.
class Analysis {
  public:
    Analysis(const UpdateFolder& update, UpdateModel* model)
        : update_(update), text_(update.fileList.begin(), update.fileList.end()), list_(text_),
          model_(*model) {}

    void Run();

  private:
    void Problem(const std::string& text) {
        model_.problems.push_back(text);
    }
    void Note(const std::string& text) {
        model_.notes.push_back(text);
    }
    // A problem that makes the entry one that never applies.
    void Never(size_t index, const std::string& text) {
        UpdateEntry& entry = model_.entries[index];
        if (entry.neverApplies.empty()) {
            entry.neverApplies = text;
        }
        Problem(text);
    }
    void ReadStore();
    void CheckTotal(int numbers);
    void ReadSection(SectionId id, const ProfileSection* keys, const SectionSpan& span);
    void ReadEntry(SectionId id, int number);
    bool ExpandedBefore(size_t index);
    void FollowTarget(size_t index);
    void KeysNeverRead(const std::vector<ProfileSection>& sections);

    const UpdateFolder& update_;
    std::string text_;
    ProfileIndex list_;
    UpdateModel& model_;
    std::map<std::string, size_t> recordNamed_; // folded packed name -> record
    std::vector<bool> used_;
    std::map<int, std::vector<size_t>> expandedBy_; // record -> the entries that expand it
    std::map<std::string, TargetState> targets_;    // TargetKey -> state
    // The replaces whose folder an installation may lack, by section and folder.
    std::vector<std::pair<std::pair<SectionId, std::string>, std::vector<std::string>>> folders_;
};

void Analysis::Run() {
    ReadStore();
    model_.totalFiles = ProfileReadInt(list_, "General", "TotalFiles", -1);
    std::vector<ProfileSection> sections = ProfileSections(text_);
    // The numbers as the updater lays them out; every section is taken as
    // walked that some installation may walk (a setting's, where it is set).
    int numFiles[kSectionCount];
    bool folderKnown[kSectionCount];
    for (int id = 0; id < kSectionCount; ++id) {
        numFiles[id] = ProfileReadInt(list_, kSections[id].name, "NumFiles", 0);
        folderKnown[id] = true;
    }
    SectionSpan spans[kSectionCount];
    const int after = WalkFileList(numFiles, folderKnown, spans);
    for (int id = 0; id < kSectionCount; ++id) {
        const ProfileSection* keys = nullptr;
        for (const ProfileSection& section : sections) {
            if (section.searched && SameFileName(section.name.c_str(), kSections[id].name)) {
                keys = &section;
                break;
            }
        }
        ReadSection(static_cast<SectionId>(id), keys, spans[id]);
    }
    KeysNeverRead(sections);
    CheckTotal(after - 1);
    for (const auto& [where, entries] : folders_) {
        bool one = entries.size() == 1;
        Note(std::string(one ? "entry " : "entries ") + Listed(entries) + " (" +
             kSections[where.first].name + ") " + (one ? "replaces a file" : "replace files") +
             " in " + where.second + ": " + (one ? "it applies" : "they apply") +
             " only where that folder exists (the updater makes DATA and the folders a destination"
             " name adds inside its section's folder, not the section's folder itself)");
    }
    for (size_t i = 0; i < used_.size(); ++i) {
        if (!used_[i]) {
            Note(PackedName(i) + " is not used by any entry");
        }
    }
}

void Analysis::ReadStore() {
    size_t offset = 0;
    StoreRecord record;
    StoreStep step;
    while ((step = NextStoreRecord(update_.store.data(), update_.store.size(), &offset, &record)) ==
           kStoreRecord) {
        model_.records.emplace_back(record.data, record.data + record.size);
    }
    if (step == kStoreDamaged) {
        Problem("the packed-file store is damaged at offset " + std::to_string(offset) +
                " (the updater stops with \"Error reading main File\")");
    }
    // The records by the names the updater unpacks them to, folded as it
    // compares names: an entry finds its packed file only under one of them.
    for (size_t i = 0; i < model_.records.size(); ++i) {
        recordNamed_[Lower(PackedName(i))] = i;
    }
    used_.assign(model_.records.size(), false);
}

// numbers: how many entry numbers the updater goes through.
void Analysis::CheckTotal(int numbers) {
    int16_t kept = static_cast<int16_t>(model_.totalFiles); // the updater keeps 16 bits
    if (model_.totalFiles <= 0) {
        Problem("TotalFiles is missing or not above 0: the updater stops with "
                "\"There were no files in the update.\"");
    } else if (kept <= 0) {
        Problem("TotalFiles is " + std::to_string(model_.totalFiles) +
                ", which the updater keeps in 16 bits, as " + std::to_string(kept) +
                ": it stops with \"There were no files in the update.\"");
    } else if (model_.totalFiles != numbers) {
        Problem("TotalFiles is " + std::to_string(model_.totalFiles) +
                " but the applied sections hold " + std::to_string(numbers) + " entries");
    }
}

void Analysis::ReadSection(SectionId id, const ProfileSection* keys, const SectionSpan& span) {
    const char* name = kSections[id].name;
    int count = span.numFiles;
    if (count < 0) {
        Problem(std::string("section ") + name + ": NumFiles is negative (" +
                std::to_string(count) + "): the updater takes it as 0");
        count = 0;
    }
    const int first = span.first;
    const int64_t last = static_cast<int64_t>(first) + count - 1;
    const int readable = span.count;
    if (count > readable) {
        Problem(std::string("section ") + name + ": NumFiles=" + std::to_string(count) +
                " numbers its " + EntryRange(first, last) +
                ", but the updater reads no entry past " + std::to_string(kLastEntryNumber) +
                ": it never applies " + EntryRange(std::max(first, kLastEntryNumber + 1), last) +
                ", and counts none as failed");
    }
    for (int n = first; n < first + readable; ++n) {
        ReadEntry(id, n);
    }
    if (readable > 0 && !span.walked) {
        std::string them = readable == 1 ? "it" : "them";
        std::string problem = std::string("section ") + name + " holds " +
                              EntryRange(first, first + readable - 1) +
                              ", but the updater never walks it (its folder is always empty): it "
                              "skips " +
                              them + " without counting " + them + " as failed";
        Problem(problem);
        for (size_t i = model_.entries.size() - static_cast<size_t>(readable);
             i < model_.entries.size(); ++i) {
            model_.entries[i].neverApplies = problem;
        }
    }
    if (readable > 0 && SettingOf(id)) {
        Note(std::string("section ") + name + " (" + EntryRange(first, first + readable - 1) +
             ") applies only where the " + SettingOf(id) +
             " setting names a folder: elsewhere the updater skips it");
    }
    std::vector<std::string> strays;
    for (const std::string& key : keys ? keys->keys : std::vector<std::string>()) {
        int n;
        if (EntryKeyNumber(key, &n) && (n < first || n > last)) {
            strays.push_back(key);
        }
    }
    if (!strays.empty()) {
        Problem(std::string("section ") + name + ": the updater never reads " + Listed(strays) +
                (readable > 0 ? " (it holds " + EntryRange(first, first + readable - 1) + ")"
                              : " (NumFiles gives it no entries)"));
    }
}

void Analysis::ReadEntry(SectionId id, int number) {
    const char* name = kSections[id].name;
    UpdateEntry entry;
    entry.number = number;
    entry.section = id;
    std::string prefix = "File" + std::to_string(number);
    entry.flag = ProfileReadInt(list_, name, (prefix + "Flag").c_str(), kActionNone);
    size_t destinationLength = 0;
    entry.destination =
        ReadValue(list_, name, prefix + "Dest", kFileListNameSize, &destinationLength);
    if (entry.flag != kActionNone && entry.flag != kActionDelete) {
        entry.packedName = ReadValue(list_, name, prefix + "CAB", kFileListNameSize);
        auto packed = recordNamed_.find(Lower(entry.packedName));
        if (packed != recordNamed_.end()) {
            entry.storeIndex = static_cast<int>(packed->second);
            entry.packedDamaged = !Expand(model_.records[packed->second], &entry.expanded);
        }
    }
    model_.entries.push_back(entry);
    const size_t index = model_.entries.size() - 1;
    const UpdateEntry& e = model_.entries[index];
    std::string where = Where(e);
    if (kSections[id].base == kFolderNever) {
        return; // the section's problem speaks for its entries
    }
    if (e.flag == kActionNone) {
        Never(index, where + " has no flag: a gap in the numbering (the updater skips it)");
        return;
    }
    if (!IsAction(e.flag)) {
        Never(index, where + " has flag " + std::to_string(e.flag) +
                         ", which does nothing: the updater skips it");
        return;
    }
    if (destinationLength >= static_cast<size_t>(kFileListNameSize)) {
        Problem(where + ": its destination is " + std::to_string(destinationLength) +
                " bytes long; the updater reads only its first " +
                std::to_string(kFileListNameSize - 1) + " (\"" + e.destination +
                "\") for its name");
    }
    // The updater's own rule for an entry's name: what it refuses, inspect and
    // verify count as never applying.
    if (EntryNameRefusal(e.destination.c_str())) {
        Never(index, where + " names an unsafe destination \"" + e.destination +
                         "\": the updater skips it and counts it as failed");
        return;
    }
    if (e.flag == kActionDelete) {
        if (id == kSectionCore && SameFileName(e.destination.c_str(), kMainExecutableName)) {
            Problem(where + " deletes " + kMainExecutableName +
                    ", the main executable: Sketra would be gone, and no later update could "
                    "identify the build");
        }
        if (!NamesAFolder(e.destination)) {
            FollowTarget(index);
        }
        return;
    }
    if (e.storeIndex >= 0) {
        used_[static_cast<size_t>(e.storeIndex)] = true;
    } else if (e.packedName.empty()) {
        Never(index,
              where + " names no packed file (" + prefix + "CAB): the updater counts it as failed");
    } else {
        Never(index, where + " names the packed file \"" + e.packedName +
                         "\", which is not in the store: the updater counts it as failed");
    }
    std::string noFile = NoFileAt(e.destination);
    if (!noFile.empty()) {
        Never(index, where + noFile + ": the updater counts it as failed");
    }
    if (e.storeIndex < 0) {
        return;
    }
    if (e.packedDamaged) {
        Never(index, where + ": its packed file " + e.packedName +
                         " is damaged (it ends before its expanded size): the updater counts "
                         "it as failed");
        return;
    }
    // A replace expands its packed file into the new file beside the target,
    // which a name too long cannot have; a patch expands it in the work folder.
    if ((e.flag != kActionPatch && NewFileNameTooLong(e.destination)) || ExpandedBefore(index)) {
        return;
    }
    if (e.flag == kActionPatch) {
        std::string fault = PatchFault(e.expanded);
        if (!fault.empty()) {
            Never(index, where + ": " + fault + ": the updater counts it as failed");
            return;
        }
    }
    if (!noFile.empty()) {
        return;
    }
    if (e.flag != kActionPatch) {
        std::string needed = FolderToExist(e);
        auto group = std::find_if(folders_.begin(), folders_.end(), [&](const auto& item) {
            return item.first.first == id && item.first.second == needed;
        });
        if (!needed.empty() && group == folders_.end()) {
            folders_.push_back({{id, needed}, {std::to_string(e.number)}});
        } else if (!needed.empty()) {
            group->second.push_back(std::to_string(e.number));
        }
    }
    FollowTarget(index);
}

// True when the entry can never find its packed file: an entry before it,
// walked whenever it is, expands the same one, and the updater deletes a
// packed file once it has expanded it. Where that entry's section is walked
// only in some installations, a note says so instead.
bool Analysis::ExpandedBefore(size_t index) {
    const UpdateEntry& e = model_.entries[index];
    std::vector<size_t>& earlier = expandedBy_[e.storeIndex];
    earlier.push_back(index);
    if (earlier.size() == 1) {
        return false;
    }
    std::string lead = Where(e) + " expands " + e.packedName + " after ";
    for (size_t i = 0; i + 1 < earlier.size(); ++i) {
        const UpdateEntry& first = model_.entries[earlier[i]];
        if (first.section != e.section && SettingOf(first.section)) {
            continue;
        }
        // A patch expands in the work folder; a replace beside its target, in
        // a folder an installation may lack.
        std::string folder = first.flag == kActionPatch ? "" : FolderToExist(first);
        Never(index, lead + Where(first) +
                         " has: the updater deletes a packed file once it has expanded it, so "
                         "this entry " +
                         (folder.empty() ? "finds none and counts as failed"
                                         : "fails wherever entry " + std::to_string(first.number) +
                                               " applies (where " + folder + " exists)"));
        return true;
    }
    const UpdateEntry& first = model_.entries[earlier[0]];
    Note(lead + Where(first) + " has: it applies only where the " + SettingOf(first.section) +
         " setting names no folder (the updater deletes a packed file once it has expanded it)");
    return false;
}

// Follows what the entries do to one file: a patch of a file an earlier entry
// deleted, or of bytes an earlier entry put there that it does not fit, never
// applies.
void Analysis::FollowTarget(size_t index) {
    UpdateEntry& e = model_.entries[index];
    TargetState& state = targets_[TargetKey(e)];
    if (e.flag == kActionDelete) {
        state = {true, nullptr, index, "deletes"};
        return;
    }
    if (e.flag != kActionPatch) {
        state = {false, std::make_shared<const Bytes>(e.expanded), index, "replaces"};
        return;
    }
    auto after = [&] {
        return Where(e) + " patches " + e.destination + " after " +
               Where(model_.entries[state.by]) + " " + state.how + " it";
    };
    if (state.absent) {
        Never(index, after() + ": the patch finds no file, and the updater counts it as failed");
        return;
    }
    if (!state.bytes) {
        if (std::string(state.how) == "patches") {
            // A chain: a patch of one build's version into another's, then on.
            Note(Where(model_.entries[state.by]) + " and " + Where(e) + " patch " + e.destination +
                 " one after the other: where the file already holds what a " +
                 "patch makes (another build's version), the updater counts that patch as " +
                 "done and goes on");
        }
        state = {false, nullptr, index, "patches"};
        return;
    }
    e.targetBefore = state.bytes;
    e.targetSetBy = model_.entries[state.by].number;
    Bytes rebuilt;
    bool cut = false;
    EntryRuling ruling = RulePatchRun(
        PatchRunOverBytes(e.expanded, state.bytes.get(), &rebuilt, kLargestFollowedFile, &cut));
    if (cut) {
        state = {false, nullptr, index, "patches"};
        return;
    }
    switch (ruling.step) {
    case kStepPatch:
        state = {false, std::make_shared<const Bytes>(std::move(rebuilt)), index, "patches"};
        return;
    case kStepAlreadyThere:
        state = {false, state.bytes, index, "patches"}; // the file holds its result already
        return;
    default:
        Never(index, after() + ", and the patch does not make its file from what entry " +
                         std::to_string(e.targetSetBy) +
                         " leaves there: the updater counts it as failed");
        return;
    }
}

// The entry keys no read reaches: in a section the updater does not apply, in
// a later section of a name, or before the first header.
void Analysis::KeysNeverRead(const std::vector<ProfileSection>& sections) {
    for (const ProfileSection& section : sections) {
        bool applied = false;
        for (const SectionInfo& info : kSections) {
            applied = applied || SameFileName(section.name.c_str(), info.name);
        }
        if (section.searched && applied) {
            continue; // its section's reading checks it
        }
        std::vector<std::string> keys;
        for (const std::string& key : section.keys) {
            int n;
            if (EntryKeyNumber(key, &n)) {
                keys.push_back(key);
            }
        }
        if (keys.empty()) {
            if (section.searched && !section.name.empty() &&
                !SameFileName(section.name.c_str(), "General")) {
                Note("section [" + section.name + "] is not applied by the updater");
            }
        } else if (section.searched && section.name.empty()) {
            Problem("the file list has keys before its first section: the updater never reads " +
                    Listed(keys));
        } else if (!section.searched) {
            Problem("a second section [" + section.name +
                    "]: the updater reads only the first section of a name, so it never reads " +
                    Listed(keys) + " there");
        } else {
            Problem("section [" + section.name +
                    "] is not one the updater applies: it never reads " + Listed(keys));
        }
    }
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

const char* SectionFolderInside(SectionId section) {
    // The command folder is the install folder's: the main executable lies in it.
    const SectionInfo& info = kSections[section];
    bool inside = info.base == kFolderInstall || info.base == kFolderCommand;
    return inside ? (info.sub ? info.sub : "") : nullptr;
}

UpdateModel AnalyseUpdate(const UpdateFolder& update) {
    UpdateModel model;
    Analysis(update, &model).Run();
    return model;
}

PatchRunFacts PatchRunOverBytes(const Bytes& patch, const Bytes* old, Bytes* rebuilt,
                                uint64_t limit, bool* cut) {
    PatchRunFacts run = {};
    run.folders = kFoldersThere;
    run.targetRead = true;
    if (old) {
        run.target = SizeAndSum(*old);
    }
    const size_t body = patch.size() >= kPatchTrailerSize ? patch.size() - kPatchTrailerSize : 0;
    run.resultRead = patch.size() >= kPatchTrailerSize &&
                     ReadPatchChecksum(patch.data(), patch.size(), &run.trailerSum) &&
                     PatchNewSize(patch.data(), body, &run.newSize) == kPatchOk;
    BoundedOutput out = {rebuilt, limit, false};
    rebuilt->clear();
    run.ran =
        old && patch.size() >= kPatchTrailerSize &&
        RunPatch(old->data(), old->size(), patch.data(), body, AppendBounded, &out) == kPatchOk &&
        !out.cut;
    run.sumMatches = run.ran && run.resultRead && SizeAndSum(*rebuilt).sum == run.trailerSum;
    *cut = out.cut;
    return run;
}
