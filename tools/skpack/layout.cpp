/*
 * Turns layout text into folder-to-section pairs, one per FOLDER = SECTION line, normalising each
 * folder and refusing lines that do not parse, name a section not in kSections or reach outside
 * the tree. ReadLayout only loads a file and hands its text to ParseLayout.
 */
#include "tools/skpack/layout.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tools/skpack/files.h"

namespace {

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

bool FindSection(const std::string& name, SectionId* section) {
    // A linear scan of kSections by exact name; the index found is the SectionId.
    for (int i = 0; i < kSectionCount; ++i) {
        if (name == kSections[i].name) {
            *section = static_cast<SectionId>(i);
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<LayoutFolder> ParseLayout(const std::string& text, const std::string& name) {
    std::vector<LayoutFolder> layout;
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        // A last line with no newline ends at the text's end; blank and '#' lines are still
        // counted so messages give the file's own line numbers.
        size_t end = std::min(text.find('\n', start), text.size());
        std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        ++number;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::string where = name + ":" + std::to_string(number) + ": ";
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            throw SkpackError(where + "expected FOLDER = SECTION");
        }
        std::string folder = Trim(line.substr(0, equals));
        std::string section = Trim(line.substr(equals + 1));
        // A layout written on Windows names its folders with backslashes.
        std::replace(folder.begin(), folder.end(), '\\', '/');
        // Trailing slashes are stripped and "." means the tree itself, so "Sketra 9\" and "Sketra
        // 9/" both become "Sketra 9".
        while (!folder.empty() && folder.back() == '/') {
            folder.pop_back();
        }
        if (folder == ".") {
            folder.clear();
        }
        LayoutFolder mapped{folder, kSectionCore};
        if (!FindSection(section, &mapped.section)) {
            throw SkpackError(where + "\"" + section + "\" is not a section the updater applies");
        }
        // Checked after backslashes became '/': any "..", a leading '/' and any ':', as in a drive
        // letter, are refused.
        if (folder.find("..") != std::string::npos || (!folder.empty() && folder[0] == '/') ||
            folder.find(':') != std::string::npos) {
            throw SkpackError(where + "the folder must lie inside the tree");
        }
        layout.push_back(mapped);
    }
    return layout;
}

std::vector<LayoutFolder> ReadLayout(const std::string& path) {
    // Text mode, as a layout written on Windows is read there.
    std::ifstream in(path);
    if (!in) {
        throw SkpackError("cannot open the layout " + path);
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseLayout(text, path);
}
