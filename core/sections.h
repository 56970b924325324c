// The sections of the file list the updater applies, in the order it applies
// them, and the folder set: the folder each section's entries are relative to.
// The updater walks this table and skpack writes and checks updates by it, so
// the two cannot disagree on a section.
#pragma once

#include <cstddef>

#include "core/core.h"
#include "core/limits.h"
#include "core/messages.h"

enum SectionId {
    kSectionCore,
    kSectionTools,
    kSectionUser,
    kSectionTemplate,
    kSectionHelp,
    kSectionFilters,
    kSectionDict,
    kSectionExtras,
    kSectionColorInks,
    kSectionVeZireda,
    kSectionData,
    kSectionTutorial,
    kSectionWizards,
    kSectionCount
};

// Where a section's folder comes from.
enum FolderBase {
    kFolderInstall, // the install folder + "\" + sub (none: the install folder itself)
    kFolderCommand, // the command folder (which ends in a backslash) + sub
    kFolderSetting, // the application's setting: settingKey's value settingName
    kFolderNever,   // none: the section is never walked
};

struct SectionInfo {
    SectionId id;     // the row's own index: the table is read by id
    const char* name; // the file list's section, matched without regard to case
    FolderBase base;
    // The sub-folder's name, or null. With a stringId the updater takes the
    // name from its string table, and sub is what that string says, for
    // skpack, which has no string table (a test holds the two together).
    const char* sub;
    int stringId;
    const char* settingKey;  // kFolderSetting: the key under HKEY_LOCAL_MACHINE or
    const char* settingName; // HKEY_CURRENT_USER, and its value's name
    // Walked even when its folder is empty ("Core" and "Tools", whose folders a
    // complete folder set always has); every other section only when its
    // folder is known.
    bool alwaysWalked;
    // Its folder is created before the section is walked, whether or not the
    // section has entries.
    bool folderMadeFirst;
};

// The sections in the order the updater applies them, one row per SectionId.
// "VeZireda" is the section's name in file lists; its folder is "VEZireda"
// (folder names ignore case, section names too).
constexpr SectionInfo kSections[] = {
    {kSectionCore, "Core", kFolderInstall, nullptr, 0, nullptr, nullptr, true, false},
    {kSectionTools, "Tools", kFolderCommand, "Sketra Tools", 0, nullptr, nullptr, true, false},
    {kSectionUser, "User", kFolderCommand, "User", 0, nullptr, nullptr, false, false},
    {kSectionTemplate, "Template", kFolderSetting, nullptr, 0,
     "Software\\Orvane\\Sketra 8\\Template", "Tpl_Dir", false, false},
    {kSectionHelp, "Help", kFolderNever, nullptr, 0, nullptr, nullptr, false, false},
    {kSectionFilters, "Filters", kFolderCommand, "Sketra Filters", 0, nullptr, nullptr, false,
     false},
    {kSectionDict, "Dict", kFolderSetting, nullptr, 0, "Software\\Orvane\\Sketra 8\\Dictionaries",
     "Dict_Dir", false, false},
    {kSectionExtras, "Extras", kFolderInstall, "Extras", kStringExtras, nullptr, nullptr, false,
     false},
    {kSectionColorInks, "Color Inks", kFolderInstall, "Color Inks", kStringColorInks, nullptr,
     nullptr, false, false},
    {kSectionVeZireda, "VeZireda", kFolderInstall, "VEZireda", 0, nullptr, nullptr, false, false},
    {kSectionData, "Data", kFolderInstall, "DATA", 0, nullptr, nullptr, false, true},
    {kSectionTutorial, "Tutorial", kFolderInstall, "Tutorial", kStringTutorial, nullptr, nullptr,
     false, false},
    {kSectionWizards, "Wizards", kFolderInstall, "Wizards", kStringWizards, nullptr, nullptr, false,
     false},
};
static_assert(sizeof kSections / sizeof kSections[0] == kSectionCount,
              "every SectionId has its row in kSections, and every row its SectionId");

constexpr bool SectionsInOrder() {
    for (int i = 0; i < kSectionCount; ++i) {
        if (kSections[i].id != i) {
            return false;
        }
    }
    return true;
}
static_assert(SectionsInOrder(), "each section's row is at its SectionId");

// One folder per section, indexed by SectionId; a section's folder is empty
// when it is not known (its setting is missing). The Core folder is the
// install folder, without a trailing backslash ("C:" at a drive's root).
struct FolderSet {
    char folders[kSectionCount][kRegistryValueSize];
};

inline const char* InstallFolder(const FolderSet& set) {
    return set.folders[kSectionCore];
}

// The sections whose folders the settings name ("Tpl_Dir", "Dict_Dir"): the
// user's own folders, which a process with more rights than the user touches
// only where the machine's own setting names one that only administrators can
// change.
constexpr bool IsUsersSection(int id) {
    return kSections[id].base == kFolderSetting;
}

// The section the table names name (exactly as it writes it: a record the
// updater made), or kSectionCount when there is none.
int SectionNamed(const char* name);

// ---- The walk of the file list ---------------------------------------------
// One entry number runs across the sections in their order, from 1 to
// kLastEntryNumber (the number is 16-bit): entry N of the whole list is
// "File<N>..." in its section. A section's "NumFiles" says how many numbers it
// holds; a negative count is 0, and numbers past kLastEntryNumber are never
// read. A section that is not walked (no folder) still uses up its numbers, so
// the sections after it read their own.

// One section's part of the walk.
struct SectionSpan {
    int numFiles; // "NumFiles" as the file list gives it
    int first;    // the number of its first entry
    int count;    // the entries of it that are read: numbers first to first + count - 1
    bool walked;  // its entries are applied (else they are read by nobody)
};

// Lays the sections' numbers out from their counts; folderKnown[id] says
// whether the section's folder is known (one the folder set leaves empty is
// not walked, but for the sections always walked; one of kFolderNever never
// is). Returns the number after the last one read.
int WalkFileList(const int numFiles[kSectionCount], const bool folderKnown[kSectionCount],
                 SectionSpan spans[kSectionCount]);

// The entry number as the updater shows and keeps it: 16 bits, so it stops at
// the last number it can hold.
inline int ShownEntryNumber(int number) {
    return number < kLastEntryNumber ? number : kLastEntryNumber;
}
