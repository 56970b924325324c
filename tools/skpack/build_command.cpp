// skpack build: an update from an old and a new installation tree.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/file_names.h"
#include "format/profile_text.h"
#include "format/szdd.h"
#include "tools/differ/differ.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"
#include "tools/skpack/update_model.h"

namespace fs = std::filesystem;

namespace {

const char kHelp[] =
    "usage: skpack build --old DIR --new DIR --layout LAYOUT -o UPDATE_DIR\n"
    "                    [--build N] [--command LINE] [--message TEXT]\n"
    "                    [--descriptor-template FILE] [--filelist-template FILE]\n"
    "\n"
    "Compares two installation trees and writes an update folder (descriptor.ini,\n"
    "filelist.ini, store.bin). Per file: unchanged, nothing; removed, a delete;\n"
    "changed, a patch when its compressed patch is smaller than the compressed\n"
    "file, else a replace; added, a replace. The same trees give the same bytes.\n"
    "\n"
    "LAYOUT maps folders of the trees to the updater's sections, a line each:\n"
    "    FOLDER = SECTION        (FOLDER relative to the tree, '/' between parts)\n"
    "A file belongs to the section of the longest folder that holds it, and its\n"
    "destination is its path below that folder. Sections: Core, Tools, User,\n"
    "Template, Help, Filters, Dict, Extras, Color Inks, VeZireda, Data, Tutorial,\n"
    "Wizards. Blank lines and lines starting with '#' are ignored.\n"
    "\n"
    "--build N sets the descriptor's [Build] version (else the template's, else 0);\n"
    "--command LINE its [General]\n"
    "Command (the restart's command line); --message TEXT the file list's\n"
    "[General] Message (shown while the updater waits for the application).\n"
    "The templates' sections are kept (the descriptor's texts for the\n"
    "application's own update checker, sections of the file list the updater\n"
    "does not apply); the keys above are written over them.";

struct Mapping {
    std::string folder; // relative, '/' separated, no trailing '/'; "" is the root
    std::string section;
};

struct Change {
    std::string section;
    std::string destination; // Windows style, relative to the section's folder
    std::string relative;    // in the trees
    bool inOld = false;
    bool inNew = false;
};

std::vector<Mapping> ReadLayout(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw SkpackError("cannot open the layout " + path);
    }
    std::vector<Mapping> mappings;
    std::string line;
    int number = 0;
    auto trim = [](std::string text) {
        size_t first = text.find_first_not_of(" \t\r");
        size_t last = text.find_last_not_of(" \t\r");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    while (std::getline(in, line)) {
        ++number;
        line = trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            throw SkpackError(path + ":" + std::to_string(number) + ": expected FOLDER = SECTION");
        }
        Mapping mapping{trim(line.substr(0, equals)), trim(line.substr(equals + 1))};
        while (!mapping.folder.empty() && mapping.folder.back() == '/') {
            mapping.folder.pop_back();
        }
        if (mapping.folder == ".") {
            mapping.folder.clear();
        }
        if (std::find(std::begin(kAppliedSections), std::end(kAppliedSections), mapping.section) ==
            std::end(kAppliedSections)) {
            throw SkpackError(path + ":" + std::to_string(number) + ": \"" + mapping.section +
                              "\" is not a section the updater applies");
        }
        if (mapping.folder.find("..") != std::string::npos ||
            (!mapping.folder.empty() && mapping.folder[0] == '/')) {
            throw SkpackError(path + ":" + std::to_string(number) +
                              ": the folder must lie inside the tree");
        }
        mappings.push_back(mapping);
    }
    return mappings;
}

// The files of a tree, relative, '/' separated.
std::vector<std::string> TreeFiles(const std::string& root) {
    if (!fs::is_directory(root)) {
        throw SkpackError("no folder " + root);
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), root).generic_string());
        } else if (!entry.is_directory()) {
            throw SkpackError(entry.path().string() + " is neither a file nor a folder");
        }
    }
    return files;
}

// The section and destination of a file, by the longest folder that holds it.
bool Place(const std::vector<Mapping>& layout, const std::string& relative, Change* change) {
    const Mapping* best = nullptr;
    for (const Mapping& mapping : layout) {
        bool holds = mapping.folder.empty() ||
                     (relative.size() > mapping.folder.size() &&
                      relative.compare(0, mapping.folder.size(), mapping.folder) == 0 &&
                      relative[mapping.folder.size()] == '/');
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

void Progress(size_t done, size_t total) {
    if (!isatty(STDERR_FILENO)) {
        return;
    }
    fprintf(stderr, "\rbuilding the update: %zu of %zu files", done, total);
    if (done == total) {
        fputc('\n', stderr);
    }
    fflush(stderr);
}

} // namespace

int CommandBuild(int argc, char** argv) {
    if (WantsHelp(argc, argv)) {
        puts(kHelp);
        return 0;
    }
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        static const char* const kKnown[] = {"--old",
                                             "--new",
                                             "--layout",
                                             "-o",
                                             "--build",
                                             "--command",
                                             "--message",
                                             "--descriptor-template",
                                             "--filelist-template"};
        if (std::find(std::begin(kKnown), std::end(kKnown), option) == std::end(kKnown) ||
            i + 1 >= argc) {
            throw SkpackError("unexpected " + option + " (see 'skpack build --help')");
        }
        options[option] = argv[++i];
    }
    for (const char* required : {"--old", "--new", "--layout", "-o"}) {
        if (!options.count(required)) {
            throw SkpackError(std::string("needs ") + required + " (see 'skpack build --help')");
        }
    }
    std::vector<Mapping> layout = ReadLayout(options["--layout"]);
    std::string oldRoot = options["--old"], newRoot = options["--new"];

    // Every file of either tree, placed in its section.
    std::map<std::string, Change> changes;
    for (int side = 0; side < 2; ++side) {
        for (const std::string& relative : TreeFiles(side == 0 ? oldRoot : newRoot)) {
            Change& change = changes[relative];
            change.relative = relative;
            (side == 0 ? change.inOld : change.inNew) = true;
            if (!Place(layout, relative, &change)) {
                throw SkpackError(relative + " lies in no folder of the layout");
            }
            if (!IsSafeDestinationName(change.destination.c_str())) {
                throw SkpackError(relative + ": \"" + change.destination +
                                  "\" cannot be a destination name (reserved characters)");
            }
            if (change.destination.size() > 254) {
                throw SkpackError(relative +
                                  ": the destination name is longer than 254 characters");
            }
        }
    }

    std::string fileList;
    if (options.count("--filelist-template")) {
        Bytes text = ReadWholeFile(options["--filelist-template"]);
        fileList.assign(text.begin(), text.end());
    }
    std::string descriptor;
    if (options.count("--descriptor-template")) {
        Bytes text = ReadWholeFile(options["--descriptor-template"]);
        descriptor.assign(text.begin(), text.end());
    }

    Bytes store;
    int number = 1, packedNumber = 2;
    size_t done = 0;
    for (const char* section : kAppliedSections) {
        std::vector<const Change*> entries;
        for (const auto& [relative, change] : changes) {
            if (change.section == section) {
                entries.push_back(&change);
            }
        }
        std::sort(entries.begin(), entries.end(),
                  [](const Change* a, const Change* b) { return a->destination < b->destination; });
        int count = 0;
        for (const Change* change : entries) {
            Progress(++done, changes.size());
            Bytes newFile =
                change->inNew ? ReadWholeFile(newRoot + "/" + change->relative) : Bytes();
            Bytes oldFile =
                change->inOld ? ReadWholeFile(oldRoot + "/" + change->relative) : Bytes();
            if (change->inOld && change->inNew && oldFile == newFile) {
                continue;
            }
            std::string prefix = "File" + std::to_string(number);
            int flag = 3;
            Bytes packed;
            if (change->inNew) {
                packed = SzddCompress(newFile.data(), newFile.size());
                flag = 4;
                if (change->inOld) {
                    std::vector<unsigned char> patch =
                        MakePatch(oldFile.data(), oldFile.size(), newFile.data(), newFile.size());
                    std::vector<unsigned char> packedPatch =
                        SzddCompress(patch.data(), patch.size());
                    if (packedPatch.size() < packed.size()) {
                        packed.assign(packedPatch.begin(), packedPatch.end());
                        flag = 1;
                    }
                }
            }
            fileList = Write(fileList, section, (prefix + "Flag").c_str(), std::to_string(flag));
            fileList = Write(fileList, section, (prefix + "Dest").c_str(), change->destination);
            if (flag != 3) {
                std::string name = "temp" + std::to_string(packedNumber++) + ".cab";
                fileList = Write(fileList, section, (prefix + "CAB").c_str(), name);
                if (packed.size() > 0xFFFFFFFFu) {
                    throw SkpackError(change->relative + " is too large for the store");
                }
                uint32_t length = static_cast<uint32_t>(packed.size());
                for (int i = 0; i < 4; ++i) {
                    store.push_back(static_cast<uint8_t>(length >> (8 * i)));
                }
                store.insert(store.end(), packed.begin(), packed.end());
            }
            ++number;
            ++count;
        }
        fileList = Write(fileList, section, "NumFiles", std::to_string(count));
        if (number > 32767) {
            throw SkpackError("more entries than the updater can number (32766)");
        }
    }
    fileList = Write(fileList, "General", "TotalFiles", std::to_string(number - 1));
    if (options.count("--message")) {
        fileList = Write(fileList, "General", "Message", options["--message"]);
    }
    std::string version;
    if (options.count("--build")) {
        descriptor = Write(descriptor, "Build", "version", options["--build"]);
    } else if (!ProfileFindValue(descriptor, "Build", "version", &version)) {
        descriptor = Write(descriptor, "Build", "version", "0");
    }
    if (options.count("--command")) {
        descriptor = Write(descriptor, "General", "Command", options["--command"]);
    }

    std::string out = options["-o"];
    fs::create_directories(out);
    WriteWholeFile(out + "/descriptor.ini", Bytes(descriptor.begin(), descriptor.end()));
    WriteWholeFile(out + "/filelist.ini", Bytes(fileList.begin(), fileList.end()));
    WriteWholeFile(out + "/store.bin", store);
    printf("%d entries, %zu packed bytes in %s\n", number - 1, store.size(), out.c_str());
    return 0;
}
