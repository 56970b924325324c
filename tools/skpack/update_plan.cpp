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

// A file of either tree, and its size in each (0 where it is not).
struct Found {
    PlannedFile file;
    uint64_t sizes[2] = {0, 0};
};

PlannedAction Compare(const Found& found, const Tree& oldTree, const Tree& newTree) {
    const PlannedFile& file = found.file;
    if (file.oldRelative.empty()) {
        return PlannedAction::kReplace;
    }
    if (file.newRelative.empty()) {
        return PlannedAction::kDelete;
    }
    // Files of different sizes differ without being read; large ones are
    // compared a piece at a time where the trees can read pieces.
    if (found.sizes[0] != found.sizes[1]) {
        return PlannedAction::kPatch;
    }
    const uint64_t kPiece = 1 << 20;
    if (found.sizes[0] <= kPiece || !oldTree.readAt || !newTree.readAt) {
        bool same = oldTree.read(file.oldRelative) == newTree.read(file.newRelative);
        return same ? PlannedAction::kUnchanged : PlannedAction::kPatch;
    }
    Bytes oldPiece(kPiece), newPiece(kPiece);
    for (uint64_t at = 0; at < found.sizes[0]; at += kPiece) {
        size_t n = static_cast<size_t>(std::min(kPiece, found.sizes[0] - at));
        oldTree.readAt(file.oldRelative, at, n, oldPiece.data());
        newTree.readAt(file.newRelative, at, n, newPiece.data());
        if (memcmp(oldPiece.data(), newPiece.data(), n) != 0) {
            return PlannedAction::kPatch;
        }
    }
    return PlannedAction::kUnchanged;
}

} // namespace

UpdatePlan PlanUpdate(const std::vector<LayoutFolder>& layout, const Tree& oldTree,
                      const Tree& newTree) {
    // Every file of either tree, by its folded name, placed in its section.
    std::map<std::string, Found> files;
    const Tree* trees[2] = {&oldTree, &newTree};
    for (int side = 0; side < 2; ++side) {
        for (const auto& [folded, listed] : ByFoldedName(*trees[side])) {
            Found& found = files[folded];
            PlannedFile& file = found.file;
            (side == 0 ? file.oldRelative : file.newRelative) = listed->relative;
            found.sizes[side] = listed->size;
            file.bytes += listed->size;
            (side == 0 ? file.oldSize : file.newSize) = listed->size;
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
    for (auto& [folded, found] : files) {
        PlannedFile& file = found.file;
        file.action = Compare(found, oldTree, newTree);
        plan.entries += file.action != PlannedAction::kUnchanged;
        if (file.section == kSectionCore && !file.oldRelative.empty() &&
            SameFileName(file.destination.c_str(), kMainExecutableName)) {
            Bytes main = oldTree.read(file.oldRelative);
            plan.builds.push_back(ByteSum(main.data(), main.size()));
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
