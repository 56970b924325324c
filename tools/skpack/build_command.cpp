// skpack build: an update from an old and a new installation tree.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/file_names.h"
#include "core/limits.h"
#include "core/names.h"
#include "core/sections.h"
#include "format/byte_sum.h"
#include "format/packed_store.h"
#include "format/profile_text.h"
#include "format/szdd.h"
#include "tools/differ/differ.h"
#include "tools/skpack/build_help.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/entry_flags.h"
#include "tools/skpack/files.h"
#include "tools/skpack/known_builds.h"
#include "tools/skpack/options.h"
#include "tools/skpack/system.h"
#include "tools/skpack/update_model.h"

namespace fs = std::filesystem;

namespace {

struct Mapping {
    std::string folder; // relative, '/' separated, no trailing '/'; "" is the root
    std::string section;
};

struct Change {
    std::string section;
    std::string destination; // Windows style, relative to the section's folder
    std::string oldRelative; // in the old tree, '/' separated; empty when absent
    std::string newRelative; // in the new tree
    uint64_t bytes = 0;      // of both files, for the progress line
};

// What the diff and compression made of one change.
struct Outcome {
    int flag = 0; // tools/skpack/entry_flags.h; 0: unchanged, nothing to write
    Bytes packed;
    std::string error;
};

std::string Fold(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::vector<Mapping> ReadLayout(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw SkpackError("cannot open the layout " + path);
    }
    std::vector<Mapping> mappings;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            throw SkpackError(path + ":" + std::to_string(number) + ": expected FOLDER = SECTION");
        }
        Mapping mapping{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
        // A layout written on Windows names its folders with backslashes.
        std::replace(mapping.folder.begin(), mapping.folder.end(), '\\', '/');
        while (!mapping.folder.empty() && mapping.folder.back() == '/') {
            mapping.folder.pop_back();
        }
        if (mapping.folder == ".") {
            mapping.folder.clear();
        }
        if (std::none_of(std::begin(kSections), std::end(kSections),
                         [&](const SectionInfo& info) { return mapping.section == info.name; })) {
            throw SkpackError(path + ":" + std::to_string(number) + ": \"" + mapping.section +
                              "\" is not a section the updater applies");
        }
        if (mapping.folder.find("..") != std::string::npos ||
            (!mapping.folder.empty() && mapping.folder[0] == '/') ||
            mapping.folder.find(':') != std::string::npos) {
            throw SkpackError(path + ":" + std::to_string(number) +
                              ": the folder must lie inside the tree");
        }
        mappings.push_back(mapping);
    }
    return mappings;
}

// The files of a tree, relative, '/' separated, by their name folded as
// Windows compares names; two names that differ only in letter case are one
// file on Windows and refused here.
std::map<std::string, std::string> TreeFiles(const std::string& root) {
    fs::path top = fs::path(root);
    if (!fs::is_directory(top)) {
        throw SkpackError("no folder " + root);
    }
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (entry.is_regular_file()) {
            std::string relative = entry.path().lexically_relative(top).generic_string();
            auto [at, added] = files.emplace(Fold(relative), relative);
            if (!added) {
                throw SkpackError(root + ": " + at->second + " and " + relative +
                                  " differ only in letter case");
            }
        } else if (!entry.is_directory()) {
            throw SkpackError(entry.path().string() + " is neither a file nor a folder");
        }
    }
    return files;
}

// The section and destination of a file, by the longest folder that holds it.
bool Place(const std::vector<Mapping>& layout, const std::string& relative, Change* change) {
    const Mapping* best = nullptr;
    std::string folded = Fold(relative);
    for (const Mapping& mapping : layout) {
        std::string folder = Fold(mapping.folder);
        bool holds = folder.empty() || (folded.size() > folder.size() &&
                                        folded.compare(0, folder.size(), folder) == 0 &&
                                        folded[folder.size()] == '/');
        if (holds && (!best || mapping.folder.size() > best->folder.size())) {
            best = &mapping;
        }
    }
    if (!best) {
        return false;
    }
    change->section = best->section;
    change->destination = relative.substr(best->folder.empty() ? 0 : best->folder.size() + 1);
    std::replace(change->destination.begin(), change->destination.end(), '/', '\\');
    return true;
}

std::string Write(const std::string& text, const char* section, const char* key,
                  const std::string& value) {
    std::string result;
    return ProfileWriteText(text, section, key, value.c_str(), &result) ? result : text;
}

Bytes ReadTreeFile(const std::string& root, const std::string& relative) {
    return ReadWholeFile((fs::path(root) / fs::path(relative)).string());
}

Outcome MakeEntry(const Change& change, const std::string& oldRoot, const std::string& newRoot) {
    Outcome outcome;
    if (change.newRelative.empty()) {
        outcome.flag = kDeleteFlag;
        return outcome;
    }
    Bytes newFile = ReadTreeFile(newRoot, change.newRelative);
    Bytes oldFile =
        change.oldRelative.empty() ? Bytes() : ReadTreeFile(oldRoot, change.oldRelative);
    if (!change.oldRelative.empty() && oldFile == newFile) {
        return outcome;
    }
    outcome.packed = SzddCompress(newFile.data(), newFile.size());
    outcome.flag = kReplaceFlag;
    if (!change.oldRelative.empty()) {
        std::vector<unsigned char> patch =
            MakePatch(oldFile.data(), oldFile.size(), newFile.data(), newFile.size());
        oldFile = Bytes();
        newFile = Bytes();
        std::vector<unsigned char> packedPatch = SzddCompress(patch.data(), patch.size());
        if (packedPatch.size() < outcome.packed.size()) {
            outcome.packed.assign(packedPatch.begin(), packedPatch.end());
            outcome.flag = kPatchFlag;
        }
    }
    return outcome;
}

// Makes the outcomes of count changes on jobs threads and hands each to take
// in order. At most jobs changes are being made or wait to be taken at any
// time, so memory follows the jobs largest files rather than the tree, and the
// order of the output never depends on which thread finished first.
void MakeInOrder(size_t count, unsigned jobs, const std::function<Outcome(size_t)>& make,
                 const std::function<void(size_t, Outcome&)>& take) {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Outcome> outcomes(count);
    std::vector<char> ready(count, 0);
    size_t next = 0, taken = 0;
    bool stop = false;
    auto work = [&]() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [&] { return stop || next >= count || next < taken + jobs; });
            if (stop || next >= count) {
                return;
            }
            size_t index = next++;
            held.unlock();
            Outcome outcome;
            try {
                outcome = make(index);
            } catch (const std::exception& error) {
                outcome.error = error.what();
            }
            held.lock();
            outcomes[index] = std::move(outcome);
            ready[index] = 1;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < std::min<size_t>(jobs, count); ++i) {
        threads.emplace_back(work);
    }
    auto finish = [&]() {
        {
            std::lock_guard<std::mutex> held(lock);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
    };
    try {
        for (size_t index = 0; index < count; ++index) {
            Outcome outcome;
            {
                std::unique_lock<std::mutex> held(lock);
                changed.wait(held, [&] { return ready[index] != 0; });
                outcome = std::move(outcomes[index]);
            }
            if (!outcome.error.empty()) {
                throw SkpackError(outcome.error);
            }
            take(index, outcome);
            {
                std::lock_guard<std::mutex> held(lock);
                taken = index + 1;
            }
            changed.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// One line on a terminal: files and bytes done, and the file being made.
struct ProgressLine {
    bool shown = false;
    size_t width = 0;

    void Show(size_t files, size_t totalFiles, uint64_t bytes, uint64_t totalBytes,
              const std::string& current) {
        if (!shown) {
            return;
        }
        char counts[96];
        snprintf(counts, sizeof counts, "%zu of %zu files, %.1f of %.1f MB", files, totalFiles,
                 static_cast<double>(bytes) / 1e6, static_cast<double>(totalBytes) / 1e6);
        std::string line = counts;
        // The line stays within 78 columns: a long name keeps its end.
        const size_t room = 78 > line.size() + 2 ? 78 - line.size() - 2 : 0;
        if (!current.empty() && room > 3) {
            line +=
                "  " + (current.size() > room ? "..." + current.substr(current.size() - room + 3)
                                              : current);
        }
        size_t length = line.size();
        line.resize(std::max(length, width), ' '); // blank out a longer earlier line
        width = length;
        fprintf(stderr, "\r%s", line.c_str());
        fflush(stderr);
    }

    void End() {
        if (shown) {
            fputc('\n', stderr);
        }
    }
};

} // namespace

int CommandBuild(int argc, char** argv) {
    CommandLine line("build");
    line.Required("--old", "DIR")
        .Required("--new", "DIR")
        .Required("--layout", "LAYOUT")
        .Required("-o", "UPDATE_DIR")
        .Option("--build", "N")
        .Option("--command", "LINE")
        .Option("--message", "TEXT")
        .Option("--descriptor-template", "FILE")
        .Option("--filelist-template", "FILE")
        .Option("--jobs", "N")
        .Flag("--quiet");
    if (!line.Parse(argc, argv)) {
        puts(BuildHelp().c_str());
        return 0;
    }
    bool quiet = line.Has("--quiet");
    unsigned jobs =
        line.Number("--jobs", 1, 9999, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<Mapping> layout = ReadLayout(line.Get("--layout"));
    std::string oldRoot = line.Get("--old"), newRoot = line.Get("--new");

    // Every file of either tree, placed in its section; a file is the same in
    // both trees when its name is, letter case aside.
    std::map<std::string, Change> changes;
    for (int side = 0; side < 2; ++side) {
        const std::string& root = side == 0 ? oldRoot : newRoot;
        for (const auto& [folded, relative] : TreeFiles(root)) {
            Change& change = changes[folded];
            (side == 0 ? change.oldRelative : change.newRelative) = relative;
            change.bytes += fs::file_size(fs::path(root) / fs::path(relative));
            if (!Place(layout, relative, &change)) {
                throw SkpackError(relative + " lies in no folder of the layout");
            }
            if (!IsSafeDestinationName(change.destination.c_str())) {
                throw SkpackError(relative + ": \"" + change.destination +
                                  "\" cannot be a destination name (reserved characters)");
            }
            if (change.destination.size() > kFileListNameSize - 1) {
                throw SkpackError(relative + ": the destination name is longer than " +
                                  std::to_string(kFileListNameSize - 1) + " characters");
            }
        }
    }

    // The build the update is for: the old tree's main executable.
    std::vector<uint32_t> builds;
    for (const auto& [folded, change] : changes) {
        if (change.section == "Core" && !change.oldRelative.empty() &&
            SameFileName(change.destination.c_str(), kMainExecutableName)) {
            Bytes main = ReadTreeFile(oldRoot, change.oldRelative);
            builds.push_back(ByteSum(main.data(), main.size()));
        }
    }
    if (builds.empty()) {
        fprintf(stderr,
                "skpack build: warning: the old tree has no %s in the Core folder, so the "
                "update names no build\n",
                kMainExecutableName);
    }

    std::string fileList;
    if (line.Has("--filelist-template")) {
        Bytes text = ReadWholeFile(line.Get("--filelist-template"));
        fileList.assign(text.begin(), text.end());
    }
    std::string descriptor;
    if (line.Has("--descriptor-template")) {
        Bytes text = ReadWholeFile(line.Get("--descriptor-template"));
        descriptor.assign(text.begin(), text.end());
    }

    // The changes in the order of the file list: by section, then by name.
    std::vector<const Change*> ordered;
    uint64_t totalBytes = 0;
    for (const SectionInfo& info : kSections) {
        const char* section = info.name;
        size_t first = ordered.size();
        for (const auto& [folded, change] : changes) {
            if (change.section == section) {
                ordered.push_back(&change);
                totalBytes += change.bytes;
            }
        }
        std::sort(ordered.begin() + static_cast<std::ptrdiff_t>(first), ordered.end(),
                  [](const Change* a, const Change* b) { return a->destination < b->destination; });
    }

    std::string out = line.Get("-o");
    fs::create_directories(fs::path(out));
    OutputFile store(out + "/store.bin");
    uint64_t storeSize = 0;
    int number = 1;
    size_t records = 0;
    std::map<std::string, int> counts;
    // Each section's count follows its entries, also for a section with none.
    size_t counted = 0;
    auto countSectionsBefore = [&](const std::string& section) {
        for (; counted < std::size(kSections) && section != kSections[counted].name; ++counted) {
            const char* done = kSections[counted].name;
            fileList = Write(fileList, done, "NumFiles", std::to_string(counts[done]));
        }
    };
    ProgressLine progress;
    progress.shown = !quiet && IsTerminal(stderr);
    uint64_t bytesDone = 0;
    MakeInOrder(
        ordered.size(), jobs,
        [&](size_t index) { return MakeEntry(*ordered[index], oldRoot, newRoot); },
        [&](size_t index, Outcome& outcome) {
            const Change& change = *ordered[index];
            bytesDone += change.bytes;
            progress.Show(index + 1, ordered.size(), bytesDone, totalBytes,
                          index + 1 < ordered.size() ? ordered[index + 1]->destination : "");
            countSectionsBefore(change.section);
            int& count = counts[change.section];
            if (outcome.flag == 0) {
                return;
            }
            std::string prefix = "File" + std::to_string(number);
            const char* section = change.section.c_str();
            fileList =
                Write(fileList, section, (prefix + "Flag").c_str(), std::to_string(outcome.flag));
            fileList = Write(fileList, section, (prefix + "Dest").c_str(), change.destination);
            if (outcome.flag != kDeleteFlag) {
                fileList =
                    Write(fileList, section, (prefix + "CAB").c_str(), PackedName(records++));
                if (outcome.packed.size() > 0xFFFFFFFFu) {
                    throw SkpackError(change.newRelative + " is too large for the store");
                }
                Bytes record;
                AppendStoreRecord(&record, outcome.packed.data(),
                                  static_cast<uint32_t>(outcome.packed.size()));
                store.Write(record.data(), record.size());
                storeSize += record.size();
            }
            ++number;
            ++count;
            // Refused once the number after this entry would pass the updater's last one.
            if (number > kLastEntryNumber) {
                throw SkpackError("more entries than the updater can number (" +
                                  std::to_string(kLastEntryNumber - 1) + ")");
            }
        });
    progress.End();
    countSectionsBefore("");
    fileList = Write(fileList, "General", "TotalFiles", std::to_string(number - 1));
    if (line.Has("--message")) {
        fileList = Write(fileList, "General", "Message", line.Get("--message"));
    }
    std::string version;
    if (line.Has("--build")) {
        descriptor = Write(descriptor, "Build", "version", line.Get("--build"));
    } else if (!ProfileFindValue(descriptor, "Build", "version", &version)) {
        descriptor = Write(descriptor, "Build", "version", "0");
    }
    if (line.Has("--command")) {
        descriptor = Write(descriptor, "General", "Command", line.Get("--command"));
    }

    WriteWholeFile(out + "/descriptor.ini", Bytes(descriptor.begin(), descriptor.end()));
    WriteWholeFile(out + "/filelist.ini", Bytes(fileList.begin(), fileList.end()));
    store.Commit();
    std::string buildsPath = out + "/" + kBuildsFileName;
    if (builds.empty()) {
        RemoveFile(buildsPath);
    } else {
        std::string text = BuildsText(builds);
        WriteWholeFile(buildsPath, Bytes(text.begin(), text.end()));
    }
    if (!quiet) {
        printf("%d entries, %llu packed bytes in %s\n", number - 1,
               static_cast<unsigned long long>(storeSize), out.c_str());
    }
    return 0;
}
