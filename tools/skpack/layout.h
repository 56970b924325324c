// The layout of an installation tree: which folder of the tree goes to which
// section of the updater, a line each:
//
//   # FOLDER = SECTION   (FOLDER relative to the tree, '/' or '\' between parts)
//   Sketra 9 = Core
//   Sketra 9/Sketra Tools = Tools
//
// Blank lines and lines starting with '#' are ignored.
#pragma once

#include <string>
#include <vector>

#include "core/sections.h"

struct LayoutFolder {
    std::string folder; // relative, '/' between parts, no trailing '/'; "" is the tree itself
    SectionId section;
};

// The layout in text; name (the file's) starts each message. Throws
// SkpackError on a line that is not FOLDER = SECTION, names a section the
// updater does not apply (the names match exactly) or a folder outside the tree.
std::vector<LayoutFolder> ParseLayout(const std::string& text, const std::string& name);

// The layout in the file at path.
std::vector<LayoutFolder> ReadLayout(const std::string& path);
