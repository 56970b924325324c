#include "tools/skpack/update_plan.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/file_names.h"
#include "core/names.h"
#include "format/byte_sum.h"

namespace {

// Folds a name as Windows compares file names.
std::string Fold(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The section and destination of a file, by the longest folder that holds it;
// of two folders of the same length, the first in the layout.
bool Place(const std::vector<LayoutFolder>& layout, const std::string& relative,
           PlannedFile* file) {
    const LayoutFolder* best = nullptr;
    std::string folded = Fold(relative);
    for (const LayoutFolder& mapped : layout) {
        std::string folder = Fold(mapped.folder);
        bool holds = folder.empty() || (folded.size() > folder.size() &&
                                        folded.compare(0, folder.size(), folder) == 0 &&
                                        folded[folder.size()] == '/');
        if (holds && (!best || mapped.folder.size() > best->folder.size())) {
            best = &mapped;
        }
    }
    if (!best) {
        return false;
    }
    file->section = best->section;
    file->destination = relative.substr(best->folder.empty() ? 0 : best->folder.size() + 1);
    std::replace(file->destination.begin(), file->destination.end(), '/', '\\');
    return true;
}

// The files of a tree by their folded names; two names that differ only in
// letter case are one file on Windows and refused here.
std::map<std::string, const TreeFile*> ByFoldedName(const Tree& tree) {
    std::map<std::string, const TreeFile*> files;
    for (const TreeFile& file : tree.files) {
        auto [at, added] = files.emplace(Fold(file.relative), &file);
        if (!added) {
            throw SkpackError(tree.name + ": " + at->second->relative + " and " + file.relative +
                              " differ only in letter case");
        }
    }
    return files;
}

// A file of any tree: where it is in each old tree and in the new one.
struct Found {
    PlannedFile file;
    std::vector<const TreeFile*> olds; // one for each old tree; null where it is not
    const TreeFile* newFile = nullptr;
};

// Whether two files of the same size hold the same bytes; large ones are
// compared a piece at a time where both trees can read pieces.
bool SameBytes(const Tree& a, const std::string& aRelative, const Tree& b,
               const std::string& bRelative, uint64_t size) {
    const uint64_t kPiece = 1 << 20;
    if (size <= kPiece || !a.readAt || !b.readAt) {
        return a.read(aRelative) == b.read(bRelative);
    }
    Bytes aPiece(kPiece), bPiece(kPiece);
    for (uint64_t at = 0; at < size; at += kPiece) {
        size_t n = static_cast<size_t>(std::min(kPiece, size - at));
        a.readAt(aRelative, at, n, aPiece.data());
        b.readAt(bRelative, at, n, bPiece.data());
        if (memcmp(aPiece.data(), bPiece.data(), n) != 0) {
            return false;
        }
    }
    return true;
}

// A patch is made against one exact old file, so a file is patched only when
// every old tree holds it with the same bytes; when the old trees differ, or
// some lack it, it is replaced whole, even where a tree already holds the new
// bytes (the entry is one for every tree).
PlannedAction Compare(const Found* found, const std::vector<Tree>& oldTrees, const Tree& newTree) {
    if (!found->newFile) {
        return PlannedAction::kDelete;
    }
    for (const TreeFile* old : found->olds) {
        if (!old) {
            return PlannedAction::kReplace;
        }
    }
    // Files of different sizes differ without being read.
    const TreeFile* first = found->olds[0];
    for (size_t tree = 1; tree < oldTrees.size(); ++tree) {
        if (found->olds[tree]->size != first->size ||
            !SameBytes(oldTrees[0], first->relative, oldTrees[tree], found->olds[tree]->relative,
                       first->size)) {
            return PlannedAction::kReplace;
        }
    }
    bool same =
        first->size == found->newFile->size &&
        SameBytes(oldTrees[0], first->relative, newTree, found->newFile->relative, first->size);
    return same ? PlannedAction::kUnchanged : PlannedAction::kPatch;
}

} // namespace

UpdatePlan PlanUpdate(const std::vector<LayoutFolder>& layout, const Tree& oldTree,
                      const Tree& newTree) {
    return PlanUpdate(layout, std::vector<Tree>{oldTree}, newTree);
}

UpdatePlan PlanUpdate(const std::vector<LayoutFolder>& layout, const std::vector<Tree>& oldTrees,
                      const Tree& newTree) {
    if (oldTrees.empty()) {
        throw SkpackError("no old tree to update from");
    }
    // Every file of any tree, by its folded name, placed in its section. The
    // new tree comes last: a file keeps its new name, else the first old one.
    std::map<std::string, Found> files;
    const size_t treeCount = oldTrees.size() + 1;
    for (size_t side = 0; side < treeCount; ++side) {
        bool isNew = side == oldTrees.size();
        const Tree& tree = isNew ? newTree : oldTrees[side];
        for (const auto& [folded, listed] : ByFoldedName(tree)) {
            Found& found = files[folded];
            found.olds.resize(oldTrees.size(), nullptr);
            PlannedFile& file = found.file;
            if (isNew) {
                file.newRelative = listed->relative;
                file.newSize = listed->size;
                found.newFile = listed;
            } else {
                found.olds[side] = listed;
                if (file.oldRelative.empty()) {
                    file.oldRelative = listed->relative;
                    file.oldTree = side;
                    file.oldSize = listed->size;
                }
            }
            file.bytes += listed->size;
            if (!Place(layout, listed->relative, &file)) {
                throw SkpackError(listed->relative + " lies in no folder of the layout");
            }
            if (!IsSafeDestinationName(file.destination.c_str())) {
                throw SkpackError(listed->relative + ": \"" + file.destination +
                                  "\" cannot be a destination name (the updater refuses a "
                                  "character or device name Windows reserves, a part ending in "
                                  "a dot or blank, a '~' and the names of its own records)");
            }
            if (file.destination.size() > kFileListNameSize - 1) {
                throw SkpackError(listed->relative + ": the destination name is longer than " +
                                  std::to_string(kFileListNameSize - 1) + " characters");
            }
        }
    }

    UpdatePlan plan;
    std::vector<bool> builtBy(oldTrees.size(), false);
    for (auto& [folded, found] : files) {
        PlannedFile& file = found.file;
        file.action = Compare(&found, oldTrees, newTree);
        plan.entries += file.action != PlannedAction::kUnchanged;
        if (file.section == kSectionCore &&
            SameFileName(file.destination.c_str(), kMainExecutableName)) {
            // One build for each old tree, in the trees' order, each named once.
            for (size_t tree = 0; tree < oldTrees.size(); ++tree) {
                if (!found.olds[tree]) {
                    continue;
                }
                Bytes main = oldTrees[tree].read(found.olds[tree]->relative);
                uint32_t sum = ByteSum(main.data(), main.size());
                builtBy[tree] = true;
                if (std::find(plan.builds.begin(), plan.builds.end(), sum) == plan.builds.end()) {
                    plan.builds.push_back(sum);
                }
            }
        }
    }
    for (size_t tree = 0; tree < oldTrees.size(); ++tree) {
        if (!builtBy[tree]) {
            plan.treesWithoutBuild.push_back(tree);
        }
    }
    if (plan.entries > kMostEntries) {
        throw SkpackError("more entries than the updater can number (" +
                          std::to_string(kMostEntries) + ")");
    }

    // The order of the file list: by section, then by destination.
    for (int section = 0; section < kSectionCount; ++section) {
        auto first = plan.files.end() - plan.files.begin();
        for (auto& [folded, found] : files) {
            if (found.file.section == section) {
                plan.files.push_back(std::move(found.file));
            }
        }
        std::sort(plan.files.begin() + first, plan.files.end(),
                  [](const PlannedFile& a, const PlannedFile& b) {
                      return a.destination < b.destination;
                  });
    }
    return plan;
}
