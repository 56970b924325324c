// The plan of an update from old installation trees to a new one: for every
// file of any tree, its section and destination, and what the update does with it, in the
// order of the file list. Nothing is written and nothing is read but through
// the trees' own reader, so a plan can be made from trees held in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/sections.h"
#include "tools/skpack/files.h"
#include "tools/skpack/layout.h"

// An installation tree: its files and a way to read one.
struct TreeFile {
    std::string relative; // '/' between parts
    uint64_t size;
};
struct Tree {
    std::string name; // the tree's root as given, for messages
    std::vector<TreeFile> files;
    std::function<Bytes(const std::string& relative)> read;
    // Reads size bytes from offset of a file, for files too large to hold;
    // trees held in memory may leave it empty.
    std::function<void(const std::string& relative, uint64_t offset, size_t size, uint8_t* out)>
        readAt;
};

enum class PlannedAction {
    kUnchanged, // the same bytes in every tree: no entry
    kPatch,     // changed alike in every old tree: a patch, or a replace where the
                // patch packs no smaller
    kChain,     // two versions in the old trees, in every one of them: a patch of
                // the step tree's version into the old tree's, then the old tree's
                // patch to the new (none when the old tree's is the new); whole
                // where the patches pack no smaller
    kReplace,   // only in the new tree, missing from an old tree, or more than two
                // versions in the old trees (or two that the updater cannot tell
                // apart)
    kDelete,    // in an old tree and not in the new one
};

struct PlannedFile {
    SectionId section = kSectionCore;
    std::string destination; // relative to the section's folder, '\' between parts
    PlannedAction action = PlannedAction::kUnchanged;
    std::string oldRelative; // in the first old tree that holds it; empty when none does
    size_t oldTree = 0;      // that tree, the one a patch is made against
    std::string newRelative; // in the new tree; empty when it is not there
    uint64_t bytes = 0;      // of the file in every tree, for the progress line
    uint64_t oldSize = 0;    // in that old tree; 0 when it is not there
    uint64_t newSize = 0;    // in the new tree; 0 when it is not there
    // A chain's other version: the tree that holds it first, its name and size
    // there. Its patch makes the old tree's version, or the new file when
    // oldIsNew (the old tree's version is the new one: no second patch).
    size_t stepTree = 0;
    std::string stepRelative;
    uint64_t stepSize = 0;
    bool oldIsNew = false;
    // Why a file of several old trees is shipped as it is (the build summary).
    const char* why = nullptr;
};

struct UpdatePlan {
    // Every file of any tree, unchanged ones too (the progress counts
    // them): by section in the updater's order, then by destination.
    std::vector<PlannedFile> files;
    size_t entries = 0; // the files with an entry: all but the unchanged
    // The byte sums of the old trees' main executable in the Core folder, in
    // the trees' order, each once: the builds the update is for.
    std::vector<uint32_t> builds;
    std::vector<size_t> treesWithoutBuild; // old trees with no main executable in Core
};

// The entry numbers run from 1 to the updater's last one, which it still reads.
const size_t kMostEntries = kLastEntryNumber;

// A plan refused, for every reason given: one reason is the message; more
// are counted, then given a line each.
struct PlanRefused : SkpackError {
    explicit PlanRefused(const std::vector<std::string>& given)
        : SkpackError(Text(given)), reasons(given) {}
    std::vector<std::string> reasons;

  private:
    static std::string Text(const std::vector<std::string>& reasons) {
        if (reasons.size() == 1) {
            return reasons[0];
        }
        std::string text =
            "the update is refused, for " + std::to_string(reasons.size()) + " reasons:";
        for (const std::string& reason : reasons) {
            text += "\n  " + reason;
        }
        return text;
    }
};

// An update that deletes more than this share of an old tree's files is
// refused unless allowed: what an empty or half-copied new tree makes.
const double kMostDeleted = 0.5;

// What a release's trees would do to the field that no installation's
// failure shows: the new tree empty; the main executable deleted (Sketra
// gone, and no later update could identify the build); unless allowDeletes,
// more than kMostDeleted of an old tree's files deleted. A reason a line each.
std::vector<std::string> ReleaseRefusals(const std::vector<LayoutFolder>& layout,
                                         const std::vector<Tree>& oldTrees, const Tree& newTree,
                                         bool allowDeletes);

// The plan of the update that turns each of oldTrees into newTree, byte for
// byte; with one old tree, the plan of the update between two trees. A file is the same
// in both trees when its name is, letter case aside, as on Windows; it belongs
// to the section of the longest layout folder that holds it. Throws one
// PlanRefused that names every reason, those given in refusals first, when
// there are any or: a tree has two names that differ only in letter case; a
// file lies in no layout folder; a destination is one the updater would
// refuse; a name is a folder in one tree and a file in another (the updater
// could do neither); there are more than kMostEntries entries.
UpdatePlan PlanUpdate(const std::vector<LayoutFolder>& layout, const std::vector<Tree>& oldTrees,
                      const Tree& newTree, const std::vector<std::string>& refusals = {});
UpdatePlan PlanUpdate(const std::vector<LayoutFolder>& layout, const Tree& oldTree,
                      const Tree& newTree);
