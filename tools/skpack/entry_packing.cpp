#include "tools/skpack/entry_packing.h"

#include "format/packed_store.h"
#include "format/szdd.h"
#include "package/file_list.h"
#include "tools/differ/differ.h"

PackedEntry PackEntry(const PlannedFile& file, const Tree& oldTree, const Tree& newTree) {
    PackedEntry entry;
    switch (file.action) {
    case PlannedAction::kUnchanged:
        return entry;
    case PlannedAction::kDelete:
        entry.flag = kActionDelete;
        return entry;
    case PlannedAction::kReplace:
    case PlannedAction::kPatch:
        break;
    }
    Bytes packed;
    {
        Bytes newFile = newTree.read(file.newRelative);
        packed = SzddCompress(newFile.data(), newFile.size());
        entry.flag = kActionReplace;
        if (file.action == PlannedAction::kPatch) {
            Bytes oldFile = oldTree.read(file.oldRelative);
            Bytes patch = MakePatch(oldFile.data(), oldFile.size(), newFile.data(), newFile.size());
            oldFile = Bytes();
            newFile = Bytes();
            Bytes packedPatch = SzddCompress(patch.data(), patch.size());
            if (packedPatch.size() < packed.size()) {
                packed = std::move(packedPatch);
                entry.flag = kActionPatch;
            }
        }
    }
    if (packed.size() > 0xFFFFFFFFu) {
        throw SkpackError(file.newRelative + " is too large for the store");
    }
    entry.record.reserve(kStoreLengthSize + packed.size());
    AppendStoreRecord(&entry.record, packed.data(), static_cast<uint32_t>(packed.size()));
    return entry;
}
