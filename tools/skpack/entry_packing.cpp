#include "tools/skpack/entry_packing.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "format/little_endian.h"
#include "format/packed_store.h"
#include "format/szdd.h"
#include "package/file_list.h"
#include "tools/differ/differ.h"

namespace {

// Bytes of memory per byte of a file compressed whole: the file as read (the
// reader may hold it twice while it grows), SzddCompress's work and output.
const uint64_t kCompressBytesPerByte = 8;

// A new file stored as it is by the large-file path is copied in pieces of this
// size into the file the store takes it from.
const uint64_t kCopyPiece = 1 << 20;

// The least size of a file the store carries as it is (see StoredAsIs).
const uint64_t kLeastStoredAsIs = 4096;

PackedEntry Record(int flag, const Bytes& packed) {
    PackedEntry entry;
    entry.flag = flag;
    if (packed.size() > 0xFFFFFFFFu) {
        throw SkpackError("a file is too large for the store");
    }
    entry.record.reserve(kStoreLengthSize + packed.size());
    AppendStoreRecord(&entry.record, packed.data(), static_cast<uint32_t>(packed.size()));
    return entry;
}

// The SZDD file of bytes, which name holds.
Bytes Compressed(const Bytes& bytes, const std::string& name) {
    Bytes packed = SzddCompress(bytes.data(), bytes.size());
    if (packed.empty()) {
        throw SkpackError(name + " is larger than an SZDD file can hold (4 GiB - 1 bytes)");
    }
    return packed;
}

// SzddCompressPieces, for a file name holds (its reads and writes throw their
// own failures).
void CompressPieces(uint64_t size, SzddRead read, SzddWrite write, void* context, size_t piece,
                    const std::string& name) {
    if (!SzddCompressPieces(size, read, write, context, piece)) {
        throw SkpackError(name + " is larger than an SZDD file can hold (4 GiB - 1 bytes)");
    }
}

// True when the store carries a file of size bytes, beginning with first
// (first[0, min(size, kSzddMagicSize)) given), as it is rather than its SZDD
// file of packedSize bytes: when SZDD does not make it smaller (random data, a
// patch of random edits: LZSS spends 9 bits on a byte it cannot match) and the
// file is at least kLeastStoredAsIs bytes. A smaller file stays in SZDD, as
// packed files always were: what storing it as it is saves is a few bytes. The
// expand service copies a packed file without the SZDD magic unchanged; a file
// that begins with the magic stays compressed, or it would be read as SZDD.
bool StoredAsIs(const unsigned char* first, uint64_t size, uint64_t packedSize) {
    return size >= kLeastStoredAsIs && SzddNoSmaller(first, size, packedSize);
}

// What the store carries of bytes whose SZDD file is packed.
Bytes Stored(Bytes bytes, Bytes packed) {
    return StoredAsIs(bytes.data(), bytes.size(), packed.size()) ? std::move(bytes)
                                                                 : std::move(packed);
}

// A patch that makes to from from: itself and its SZDD file. Entries are chosen
// on the SZDD sizes, as before files could be stored as they are, so that an
// update's entries stay what they were; the one chosen is then stored as it is
// where that is smaller.
struct PatchForms {
    Bytes patch, packed;
};
PatchForms MakePatchForms(const Bytes& from, const Bytes& to, const std::string& name) {
    PatchForms forms;
    forms.patch = MakePatch(from.data(), from.size(), to.data(), to.size());
    forms.packed = Compressed(forms.patch, "the patch of " + name);
    return forms;
}

PackedEntry PackWhole(const PlannedFile& file, const Tree& oldTree, const Tree& newTree,
                      const Tree* stepTree) {
    Bytes packed, step;
    int flag = kActionReplace;
    {
        Bytes newFile = newTree.read(file.newRelative);
        Bytes packedNew = Compressed(newFile, file.newRelative);
        if (file.action == PlannedAction::kPatch) {
            PatchForms patch =
                MakePatchForms(oldTree.read(file.oldRelative), newFile, file.newRelative);
            if (patch.packed.size() < packedNew.size()) {
                packed = Stored(std::move(patch.patch), std::move(patch.packed));
                flag = kActionPatch;
            }
        } else if (file.action == PlannedAction::kChain) {
            Bytes base = file.oldIsNew ? Bytes() : oldTree.read(file.oldRelative);
            PatchForms first = MakePatchForms(stepTree->read(file.stepRelative),
                                              file.oldIsNew ? newFile : base, file.newRelative);
            PatchForms last =
                file.oldIsNew ? PatchForms() : MakePatchForms(base, newFile, file.newRelative);
            uint64_t records = file.oldIsNew ? 0 : kStoreLengthSize;
            if (first.packed.size() + last.packed.size() + records < packedNew.size()) {
                flag = kActionPatch;
                if (file.oldIsNew) {
                    packed = Stored(std::move(first.patch), std::move(first.packed));
                } else {
                    packed = Stored(std::move(last.patch), std::move(last.packed));
                    step = Stored(std::move(first.patch), std::move(first.packed));
                }
            }
        }
        if (flag == kActionReplace) {
            packed = Stored(std::move(newFile), std::move(packedNew));
        }
    }
    PackedEntry entry = Record(flag, packed);
    if (!step.empty()) {
        entry.stepRecord = Record(kActionPatch, step).record;
    }
    return entry;
}

// A work file of the large-file path: removed unless kept.
struct WorkFile {
    std::string path;
    FILE* file = nullptr;
    uint64_t size = 0;
    bool keep = false;

    WorkFile(const std::string& folder, size_t index, const char* what)
        : path(folder + "/.skpack-" + std::to_string(index) + "-" + what) {
        file = fopen(path.c_str(), "wb");
        if (!file) {
            throw SkpackError("cannot create " + path);
        }
    }
    ~WorkFile() {
        if (file) {
            fclose(file);
        }
        if (!keep) {
            remove(path.c_str());
        }
    }
    void Close() {
        FILE* f = file;
        if (!f) {
            return; // closed already
        }
        file = nullptr;
        if (fclose(f) != 0) {
            throw SkpackError("cannot write " + path);
        }
    }
    void Write(const unsigned char* bytes, size_t n) {
        if (n != 0 && fwrite(bytes, 1, n, file) != n) {
            throw SkpackError("cannot write " + path);
        }
        size += n;
    }
};

// Reading a tree's file for SzddCompressPieces.
struct TreeSource {
    const Tree* tree;
    const std::string* relative;
    WorkFile* out;
    std::function<void(uint64_t)> told; // the bytes read
};
bool ReadTreeFile(void* context, uint64_t offset, unsigned char* out, size_t size) {
    TreeSource* source = static_cast<TreeSource*>(context);
    source->tree->readAt(*source->relative, offset, size, out);
    source->told(size);
    return true;
}
bool WriteTreeSource(void* context, const unsigned char* bytes, size_t size) {
    static_cast<TreeSource*>(context)->out->Write(bytes, size);
    return true;
}

// Reading a work file back.
struct WorkSource {
    InputFile* in;
    WorkFile* out;
};
bool ReadWork(void* context, uint64_t offset, unsigned char* out, size_t size) {
    static_cast<WorkSource*>(context)->in->ReadAt(offset, size, out);
    return true;
}
bool WriteWorkSource(void* context, const unsigned char* bytes, size_t size) {
    static_cast<WorkSource*>(context)->out->Write(bytes, size);
    return true;
}

// A patch that makes one file from another, both read through windows, and
// its SZDD file: work files named after index and what, and the patch's first
// bytes (for StoredAsIs).
struct LargePatch {
    std::unique_ptr<WorkFile> patch, packed;
    unsigned char first[kSzddMagicSize] = {};
};
LargePatch MakeLargePatch(const Tree& fromTree, const std::string& fromRelative, uint64_t fromSize,
                          const Tree& toTree, const std::string& toRelative, uint64_t toSize,
                          const PackLimits& limits, size_t index, const std::string& what,
                          const std::function<void(uint64_t)>& told) {
    size_t piece = static_cast<size_t>(std::max<uint64_t>(limits.memory / 8, 1 << 16));
    LargePatch made;
    made.patch = std::make_unique<WorkFile>(limits.workFolder, index, (what + "patch").c_str());
    WorkFile& patch = *made.patch;
    MakePatchWithin(
        fromSize,
        [&](uint64_t at, size_t size, unsigned char* out) {
            fromTree.readAt(fromRelative, at, size, out);
            told(size);
        },
        toSize,
        [&](uint64_t at, size_t size, unsigned char* out) {
            toTree.readAt(toRelative, at, size, out);
            told(size);
        },
        limits.memory, [&](const unsigned char* bytes, size_t size) { patch.Write(bytes, size); });
    patch.Close();
    made.packed =
        std::make_unique<WorkFile>(limits.workFolder, index, (what + "packed-patch").c_str());
    InputFile patchIn(patch.path);
    WorkSource patchSource{&patchIn, made.packed.get()};
    CompressPieces(patch.size, ReadWork, WriteWorkSource, &patchSource, piece,
                   "the patch of " + toRelative);
    patchIn.ReadAt(0, static_cast<size_t>(std::min<uint64_t>(patch.size, kSzddMagicSize)),
                   made.first);
    return made;
}

// What the store carries of a large patch.
std::unique_ptr<WorkFile> StoredLarge(LargePatch made) {
    return StoredAsIs(made.first, made.patch->size, made.packed->size) ? std::move(made.patch)
                                                                       : std::move(made.packed);
}

// A spilled entry's record: the length field, the bytes in the kept work file.
void Spill(std::unique_ptr<WorkFile> packed, const std::string& name, Bytes* record,
           std::string* spill) {
    if (packed->size > 0xFFFFFFFFu) {
        throw SkpackError(name + " is too large for the store");
    }
    unsigned char length[kStoreLengthSize];
    WriteLittleEndian32(length, static_cast<uint32_t>(packed->size));
    record->assign(length, length + kStoreLengthSize);
    packed->Close();
    packed->keep = true;
    *spill = packed->path;
}

PackedEntry PackLarge(const PlannedFile& file, const Tree& oldTree, const Tree& newTree,
                      const PackLimits& limits, size_t index, const Tree* stepTree) {
    if (!oldTree.readAt || !newTree.readAt || (stepTree && !stepTree->readAt)) {
        throw SkpackError(file.newRelative + " is too large for the memory given (--memory)");
    }
    // SzddCompressPieces takes about 6 bytes per byte of piece.
    size_t piece = static_cast<size_t>(std::max<uint64_t>(limits.memory / 8, 1 << 16));
    auto packed = std::make_unique<WorkFile>(limits.workFolder, index, "new");
    std::unique_ptr<WorkFile> step;
    uint64_t newSize = file.newSize;
    auto told = [&](uint64_t bytes) {
        if (limits.read) {
            limits.read(index, bytes);
        }
    };
    TreeSource newSource{&newTree, &file.newRelative, packed.get(), told};
    CompressPieces(newSize, ReadTreeFile, WriteTreeSource, &newSource, piece, file.newRelative);
    int flag = kActionReplace;
    if (file.action == PlannedAction::kPatch) {
        LargePatch patch = MakeLargePatch(oldTree, file.oldRelative, file.oldSize, newTree,
                                          file.newRelative, newSize, limits, index, "", told);
        if (patch.packed->size < packed->size) {
            packed = StoredLarge(std::move(patch));
            flag = kActionPatch;
        }
    } else if (file.action == PlannedAction::kChain) {
        const Tree& to = file.oldIsNew ? newTree : oldTree;
        const std::string& toRelative = file.oldIsNew ? file.newRelative : file.oldRelative;
        LargePatch first =
            MakeLargePatch(*stepTree, file.stepRelative, file.stepSize, to, toRelative,
                           file.oldIsNew ? newSize : file.oldSize, limits, index, "step-", told);
        LargePatch last;
        uint64_t size = first.packed->size;
        if (!file.oldIsNew) {
            last = MakeLargePatch(oldTree, file.oldRelative, file.oldSize, newTree,
                                  file.newRelative, newSize, limits, index, "", told);
            size += last.packed->size + kStoreLengthSize;
        }
        if (size < packed->size) {
            flag = kActionPatch;
            if (file.oldIsNew) {
                packed = StoredLarge(std::move(first));
            } else {
                packed = StoredLarge(std::move(last));
                step = StoredLarge(std::move(first));
            }
        }
    }
    if (flag == kActionReplace) {
        unsigned char first[kSzddMagicSize] = {};
        newTree.readAt(file.newRelative, 0,
                       static_cast<size_t>(std::min<uint64_t>(newSize, kSzddMagicSize)), first);
        if (StoredAsIs(first, newSize, packed->size)) {
            // The new file is copied into the work file the store takes it from.
            packed = std::make_unique<WorkFile>(limits.workFolder, index, "as-is");
            std::vector<unsigned char> buffer(static_cast<size_t>(
                std::min<uint64_t>(std::max<uint64_t>(newSize, 1), kCopyPiece)));
            for (uint64_t at = 0; at < newSize; at += buffer.size()) {
                size_t size = static_cast<size_t>(std::min<uint64_t>(buffer.size(), newSize - at));
                newTree.readAt(file.newRelative, at, size, buffer.data());
                packed->Write(buffer.data(), size);
            }
        }
    }
    PackedEntry entry;
    entry.flag = flag;
    Spill(std::move(packed), file.newRelative, &entry.record, &entry.spill);
    if (step) {
        Spill(std::move(step), file.newRelative, &entry.stepRecord, &entry.stepSpill);
    }
    return entry;
}

} // namespace

uint64_t WholeEntryMemory(const PlannedFile& file) {
    switch (file.action) {
    case PlannedAction::kUnchanged:
    case PlannedAction::kDelete:
        return 0;
    case PlannedAction::kReplace:
    case PlannedAction::kPatch:
    case PlannedAction::kChain:
        break;
    }
    uint64_t newSize = file.newSize;
    uint64_t compress = newSize * kCompressBytesPerByte;
    if (file.action == PlannedAction::kReplace) {
        return compress;
    }
    if (file.action == PlannedAction::kChain) {
        // One diff at a time; the packed new file, the old tree's version and
        // the first patch wait meanwhile.
        uint64_t to = file.oldIsNew ? newSize : file.oldSize;
        uint64_t diff = WholeFileDiffMemory(file.stepSize, to);
        if (!file.oldIsNew) {
            diff = std::max(diff, WholeFileDiffMemory(file.oldSize, newSize));
        }
        return std::max(compress, diff + newSize * 2 + file.oldSize * 2);
    }
    // The packed new file waits while the diff runs.
    return std::max(compress, WholeFileDiffMemory(file.oldSize, newSize) + newSize * 2);
}

namespace {

// A file held whole in memory rather than worked through windows and pieces.
bool HeldWhole(const PlannedFile& file, const PackLimits& limits) {
    uint64_t oldSize = file.action == PlannedAction::kReplace ? 0 : file.oldSize;
    uint64_t stepSize = file.action == PlannedAction::kChain ? file.stepSize : 0;
    return WholeEntryMemory(file) <= limits.memory &&
           std::max({oldSize, stepSize, file.newSize}) <= kMaxDiffFileSize;
}

} // namespace

PackedEntry PackEntry(const PlannedFile& file, const Tree& oldTree, const Tree& newTree,
                      const PackLimits& limits, size_t index, const Tree* stepTree) {
    switch (file.action) {
    case PlannedAction::kUnchanged:
        return PackedEntry();
    case PlannedAction::kDelete: {
        PackedEntry entry;
        entry.flag = kActionDelete;
        return entry;
    }
    case PlannedAction::kChain:
        if (!stepTree) {
            throw SkpackError(file.newRelative + ": a chain needs the tree of its other version");
        }
        break;
    case PlannedAction::kReplace:
    case PlannedAction::kPatch:
        break;
    }
    return HeldWhole(file, limits) ? PackWhole(file, oldTree, newTree, stepTree)
                                   : PackLarge(file, oldTree, newTree, limits, index, stepTree);
}

uint64_t LargeEntryReads(const PlannedFile& file, const PackLimits& limits) {
    if (file.action != PlannedAction::kReplace && file.action != PlannedAction::kPatch &&
        file.action != PlannedAction::kChain) {
        return 0;
    }
    if (HeldWhole(file, limits)) {
        return 0;
    }
    uint64_t reads = file.newSize;
    if (file.action == PlannedAction::kPatch) {
        reads += file.oldSize + file.newSize;
    } else if (file.action == PlannedAction::kChain) {
        reads += file.stepSize + (file.oldIsNew ? file.newSize : file.oldSize);
        reads += file.oldIsNew ? 0 : file.oldSize + file.newSize;
    }
    return reads;
}
