// The sections of the file list the updater applies, in the order it applies
// them, and the folder set: the folder each section's entries are relative to.
// The updater walks this table and skpack writes and checks updates by it, so
// the two cannot disagree on a section.
#pragma once

#include <cstddef>

#include "core/core.h"
#include "core/limits.h"

enum SectionId {
    kSectionCore,      // the install folder
    kSectionTools,     // command folder + "Sketra Tools"
    kSectionUser,      // command folder + "User"
    kSectionTemplate,  // the "Tpl_Dir" setting
    kSectionHelp,      // always empty: never walked
    kSectionFilters,   // command folder + "Sketra Filters"
    kSectionDict,      // the "Dict_Dir" setting
    kSectionExtras,    // install folder + "\" + string 6
    kSectionColorInks, // install folder + "\" + string 4
    kSectionVeZireda,  // install folder + "\VEZireda"
    kSectionData,      // install folder + "\DATA"
    kSectionTutorial,  // install folder + "\" + string 7
    kSectionWizards,   // install folder + "\" + string 8
    kSectionCount
};

struct SectionInfo {
    const char* name; // the file list's section, matched without regard to case
    // Walked even when its folder is empty ("Core" and "Tools", whose folders a
    // complete folder set always has); every other section only when its
    // folder is known.
    bool alwaysWalked;
    // Its folder is created before the section is walked, whether or not the
    // section has entries.
    bool folderMadeFirst;
};

// "VeZireda" is the section's name in file lists; its folder is "VEZireda"
// (folder names ignore case, section names too).
constexpr SectionInfo kSections[kSectionCount] = {
    {"Core", true, false},      {"Tools", true, false},   {"User", false, false},
    {"Template", false, false}, {"Help", false, false},   {"Filters", false, false},
    {"Dict", false, false},     {"Extras", false, false}, {"Color Inks", false, false},
    {"VeZireda", false, false}, {"Data", false, true},    {"Tutorial", false, false},
    {"Wizards", false, false},
};

// One folder per section, indexed by SectionId; a section's folder is empty
// when it is not known (its setting is missing). The Core folder is the
// install folder, without a trailing backslash ("C:" at a drive's root).
struct FolderSet {
    char folders[kSectionCount][kRegistryValueSize];
};

inline const char* InstallFolder(const FolderSet& set) {
    return set.folders[kSectionCore];
}

// The sections whose folders the user's settings name ("Tpl_Dir",
// "Dict_Dir"): the user's own folders, which a process with more rights than
// the user never touches.
inline bool IsUsersSection(int id) {
    return id == kSectionTemplate || id == kSectionDict;
}

// The section the table names name (exactly as it writes it: a record the
// updater made), or kSectionCount when there is none.
int SectionNamed(const char* name);
