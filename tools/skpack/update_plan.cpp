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
std::map<std::string, const TreeFile*> ByFoldedName(const Tree& tree,
                                                    std::vector<std::string>* refusals) {
    std::map<std::string, const TreeFile*> files;
    for (const TreeFile& file : tree.files) {
        auto [at, added] = files.emplace(Fold(file.relative), &file);
        if (!added) {
            refusals->push_back(tree.name + ": " + at->second->relative + " and " + file.relative +
                                " differ only in letter case");
        }
    }
    return files;
}

// Every folder that holds a file of the tree, folded, and the file's name
// that says so.
std::map<std::string, std::string> FoldersOf(const Tree& tree) {
    std::map<std::string, std::string> folders;
    for (const TreeFile& file : tree.files) {
        for (size_t slash = file.relative.find('/'); slash != std::string::npos;
             slash = file.relative.find('/', slash + 1)) {
            folders.emplace(Fold(file.relative.substr(0, slash)), file.relative);
        }
    }
    return folders;
}

// A name that is a folder in one tree and a file in another: the updater
// could neither replace the folder with the file nor make the folder where
// the file stands, and every installation would fail.
void RefuseFoldersBecomingFiles(const std::vector<Tree>& oldTrees, const Tree& newTree,
                                std::vector<std::string>* refusals) {
    std::map<std::string, std::string> newFolders = FoldersOf(newTree);
    for (const Tree& old : oldTrees) {
        std::map<std::string, std::string> oldFolders = FoldersOf(old);
        for (const TreeFile& file : newTree.files) {
            auto folder = oldFolders.find(Fold(file.relative));
            if (folder != oldFolders.end()) {
                refusals->push_back(file.relative + " is a folder in " + old.name + " (it holds " +
                                    folder->second + ") and a file in " + newTree.name);
            }
        }
        for (const TreeFile& file : old.files) {
            auto folder = newFolders.find(Fold(file.relative));
            if (folder != newFolders.end()) {
                refusals->push_back(file.relative + " is a file in " + old.name +
                                    " and a folder in " + newTree.name + " (it holds " +
                                    folder->second + ")");
            }
        }
    }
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

// The byte sum of a file, a piece at a time where the tree can read pieces.
uint32_t SumOf(const Tree& tree, const std::string& relative, uint64_t size) {
    const uint64_t kPiece = 1 << 20;
    if (size <= kPiece || !tree.readAt) {
        Bytes bytes = tree.read(relative);
        return ByteSum(bytes.data(), bytes.size());
    }
    Bytes piece(kPiece);
    uint32_t sum = 0;
    for (uint64_t at = 0; at < size; at += kPiece) {
        size_t n = static_cast<size_t>(std::min(kPiece, size - at));
        tree.readAt(relative, at, n, piece.data());
        sum = ByteSumAdd(sum, piece.data(), n);
    }
    return sum;
}

bool SameFile(const Tree& a, const TreeFile* aFile, const Tree& b, const TreeFile* bFile) {
    return aFile->size == bFile->size &&
           SameBytes(a, aFile->relative, b, bFile->relative, aFile->size);
}

// A patch is made against one exact old file, so a file every old tree holds
// with the same bytes is patched. One the old trees hold in two versions is a
// chain: the updater counts a patch whose file already holds its result as
// done, so a patch of the second version into the first applies on the trees
// of the second and is done on those of the first, and the first's patch to
// the new then finds the first everywhere. It tells a result by its size and
// byte sum: two versions it cannot tell apart are replaced whole, and so are
// three or more (a patch of one into another would meet the third, and fail),
// and a file some old tree lacks. The entry is one for every tree, even where
// a tree already holds the new bytes.
void Compare(Found* found, const std::vector<Tree>& oldTrees, const Tree& newTree) {
    PlannedFile& file = found->file;
    if (!found->newFile) {
        file.action = PlannedAction::kDelete;
        return;
    }
    for (const TreeFile* old : found->olds) {
        if (!old) {
            file.action = PlannedAction::kReplace;
            if (oldTrees.size() > 1 && !file.oldRelative.empty()) {
                file.why = "an old tree lacks it";
            }
            return;
        }
    }
    // The trees of each version: the first's, and at most one other.
    const TreeFile* first = found->olds[0];
    size_t second = 0;
    for (size_t tree = 1; tree < oldTrees.size(); ++tree) {
        const TreeFile* old = found->olds[tree];
        if (SameFile(oldTrees[0], first, oldTrees[tree], old)) {
            continue;
        }
        if (second == 0) {
            second = tree;
        } else if (!SameFile(oldTrees[second], found->olds[second], oldTrees[tree], old)) {
            file.action = PlannedAction::kReplace;
            file.why = "the old trees hold more than two versions of it";
            return;
        }
    }
    bool firstIsNew = SameFile(oldTrees[0], first, newTree, found->newFile);
    if (second == 0) {
        file.action = firstIsNew ? PlannedAction::kUnchanged : PlannedAction::kPatch;
        return;
    }
    const TreeFile* other = found->olds[second];
    if (other->size == first->size && SumOf(oldTrees[0], first->relative, first->size) ==
                                          SumOf(oldTrees[second], other->relative, other->size)) {
        file.action = PlannedAction::kReplace;
        file.why = "the old trees hold two versions of it of the same size and byte sum, which "
                   "the updater cannot tell apart";
        return;
    }
    file.action = PlannedAction::kChain;
    bool secondIsNew = !firstIsNew && SameFile(oldTrees[second], other, newTree, found->newFile);
    // The version that is the new one, if either is, is the one patched into:
    // then one patch is all it takes.
    size_t base = secondIsNew ? second : 0;
    size_t step = secondIsNew ? 0 : second;
    file.oldTree = base;
    file.oldRelative = found->olds[base]->relative;
    file.oldSize = found->olds[base]->size;
    file.stepTree = step;
    file.stepRelative = found->olds[step]->relative;
    file.stepSize = found->olds[step]->size;
    file.oldIsNew = firstIsNew || secondIsNew;
}
} // namespace

UpdatePlan PlanUpdate(const std::vector<LayoutFolder>& layout, const Tree& oldTree,
                      const Tree& newTree) {
    return PlanUpdate(layout, std::vector<Tree>{oldTree}, newTree, {});
}

std::vector<std::string> ReleaseRefusals(const std::vector<LayoutFolder>& layout,
                                         const std::vector<Tree>& oldTrees, const Tree& newTree,
                                         bool allowDeletes) {
    std::vector<std::string> refusals;
    if (newTree.files.empty()) {
        refusals.push_back("the new tree " + newTree.name +
                           " holds no file: the update would delete every installed one");
        return refusals;
    }
    std::map<std::string, const TreeFile*> kept;
    for (const TreeFile& file : newTree.files) {
        kept.emplace(Fold(file.relative), &file);
    }
    bool mainDeleted = false;
    for (const Tree& old : oldTrees) {
        size_t deleted = 0;
        for (const TreeFile& file : old.files) {
            if (kept.count(Fold(file.relative))) {
                continue;
            }
            ++deleted;
            PlannedFile placed;
            if (!mainDeleted && Place(layout, file.relative, &placed) &&
                placed.section == kSectionCore &&
                SameFileName(placed.destination.c_str(), kMainExecutableName)) {
                mainDeleted = true;
                refusals.push_back("the update would delete " + file.relative +
                                   ", the main executable: Sketra would be gone, and no later "
                                   "update could identify the build");
            }
        }
        if (!allowDeletes &&
            static_cast<double>(deleted) > kMostDeleted * static_cast<double>(old.files.size())) {
            refusals.push_back("the update would delete " + std::to_string(deleted) + " of the " +
                               std::to_string(old.files.size()) + " files of " + old.name +
                               " (more than half): is the new tree complete? --allow-deletes "
                               "builds it all the same");
        }
    }
    return refusals;
}

UpdatePlan PlanUpdate(const std::vector<LayoutFolder>& layout, const std::vector<Tree>& oldTrees,
                      const Tree& newTree, const std::vector<std::string>& given) {
    if (oldTrees.empty()) {
        throw SkpackError("no old tree to update from");
    }
    // Every reason at once: a release engineer mends them all before the
    // next build.
    std::vector<std::string> refusals = given;
    RefuseFoldersBecomingFiles(oldTrees, newTree, &refusals);
    // Every file of any tree, by its folded name, placed in its section. The
    // new tree comes last: a file keeps its new name, else the first old one.
    std::map<std::string, Found> files;
    const size_t treeCount = oldTrees.size() + 1;
    for (size_t side = 0; side < treeCount; ++side) {
        bool isNew = side == oldTrees.size();
        const Tree& tree = isNew ? newTree : oldTrees[side];
        for (const auto& [folded, listed] : ByFoldedName(tree, &refusals)) {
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
                refusals.push_back(listed->relative + " lies in no folder of the layout");
            } else if (!IsSafeDestinationName(file.destination.c_str())) {
                refusals.push_back(listed->relative + ": \"" + file.destination +
                                   "\" cannot be a destination name (the updater refuses a "
                                   "character or device name Windows reserves, a part ending in "
                                   "a dot or blank, a '~' and the names of its own records)");
            } else if (file.destination.size() > kFileListNameSize - 1) {
                refusals.push_back(listed->relative + ": the destination name is longer than " +
                                   std::to_string(kFileListNameSize - 1) + " characters");
            }
        }
    }

    // A name refused above may have no section: nothing more is planned.
    if (!refusals.empty()) {
        throw PlanRefused(refusals);
    }
    UpdatePlan plan;
    std::vector<bool> builtBy(oldTrees.size(), false);
    for (auto& [folded, found] : files) {
        PlannedFile& file = found.file;
        Compare(&found, oldTrees, newTree);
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
        refusals.push_back("more entries than the updater can number (" +
                           std::to_string(kMostEntries) + ")");
    }
    if (!refusals.empty()) {
        throw PlanRefused(refusals);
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
