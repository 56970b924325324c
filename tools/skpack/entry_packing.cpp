#include "tools/skpack/entry_packing.h"

#include <algorithm>
#include <cstdio>
#include <memory>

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

// True when the store carries a file of size bytes, beginning with first
// (first[0, min(size, kSzddMagicSize)) given), as it is rather than its SZDD
// file of packedSize bytes: when SZDD does not make it smaller (random data, a
// patch of random edits: LZSS spends 9 bits on a byte it cannot match). The
// expand service copies a packed file without the SZDD magic unchanged; a file
// that begins with the magic stays compressed, or it would be read as SZDD.
bool StoredAsIs(const unsigned char* first, uint64_t size, uint64_t packedSize) {
    return packedSize >= size &&
           !SzddHasMagic(first, static_cast<size_t>(std::min<uint64_t>(size, kSzddMagicSize)));
}

// SzddCompressPieces, for a file name holds (its reads and writes throw their
// own failures).
void CompressPieces(uint64_t size, SzddRead read, SzddWrite write, void* context, size_t piece,
                    const std::string& name) {
    if (!SzddCompressPieces(size, read, write, context, piece)) {
        throw SkpackError(name + " is larger than an SZDD file can hold (4 GiB - 1 bytes)");
    }
}

// A patch or a replace is chosen on their SZDD sizes, as before files could be
// stored as they are, so that an update's entries stay what they were; the
// one chosen is then stored as it is where that is smaller. (Choosing on the
// stored sizes turned 8 of the sample update's 9 patches of small files into
// replaces, for a few bytes each.)
PackedEntry PackWhole(const PlannedFile& file, const Tree& oldTree, const Tree& newTree) {
    Bytes packed;
    int flag = kActionReplace;
    {
        Bytes newFile = newTree.read(file.newRelative);
        packed = Compressed(newFile, file.newRelative);
        size_t packedNewSize = packed.size();
        if (StoredAsIs(newFile.data(), newFile.size(), packed.size())) {
            packed = newFile;
        }
        if (file.action == PlannedAction::kPatch) {
            Bytes oldFile = oldTree.read(file.oldRelative);
            Bytes patch = MakePatch(oldFile.data(), oldFile.size(), newFile.data(), newFile.size());
            oldFile = Bytes();
            newFile = Bytes();
            Bytes packedPatch = Compressed(patch, "the patch of " + file.newRelative);
            if (packedPatch.size() < packedNewSize) {
                bool asIs = StoredAsIs(patch.data(), patch.size(), packedPatch.size());
                packed = asIs ? std::move(patch) : std::move(packedPatch);
                flag = kActionPatch;
            }
        }
    }
    return Record(flag, packed);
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

PackedEntry PackLarge(const PlannedFile& file, const Tree& oldTree, const Tree& newTree,
                      const PackLimits& limits, size_t index) {
    if (!oldTree.readAt || !newTree.readAt) {
        throw SkpackError(file.newRelative + " is too large for the memory given (--memory)");
    }
    // SzddCompressPieces takes about 6 bytes per byte of piece.
    size_t piece = static_cast<size_t>(std::max<uint64_t>(limits.memory / 8, 1 << 16));
    auto packed = std::make_unique<WorkFile>(limits.workFolder, index, "new");
    uint64_t newSize = file.newSize;
    auto told = [&](uint64_t bytes) {
        if (limits.read) {
            limits.read(index, bytes);
        }
    };
    TreeSource newSource{&newTree, &file.newRelative, packed.get(), told};
    CompressPieces(newSize, ReadTreeFile, WriteTreeSource, &newSource, piece, file.newRelative);
    int flag = kActionReplace;
    unsigned char first[kSzddMagicSize];
    if (file.action == PlannedAction::kPatch) {
        auto patch = std::make_unique<WorkFile>(limits.workFolder, index, "patch");
        MakePatchWithin(
            file.oldSize,
            [&](uint64_t at, size_t size, unsigned char* out) {
                oldTree.readAt(file.oldRelative, at, size, out);
                told(size);
            },
            newSize,
            [&](uint64_t at, size_t size, unsigned char* out) {
                newTree.readAt(file.newRelative, at, size, out);
                told(size);
            },
            limits.memory,
            [&](const unsigned char* bytes, size_t size) { patch->Write(bytes, size); });
        patch->Close();
        auto packedPatch = std::make_unique<WorkFile>(limits.workFolder, index, "packed-patch");
        {
            InputFile patchIn(patch->path);
            WorkSource patchSource{&patchIn, packedPatch.get()};
            CompressPieces(patch->size, ReadWork, WriteWorkSource, &patchSource, piece,
                           "the patch of " + file.newRelative);
            size_t firstSize = static_cast<size_t>(std::min<uint64_t>(patch->size, kSzddMagicSize));
            patchIn.ReadAt(0, firstSize, first);
        }
        // Chosen on the SZDD sizes, as PackWhole does.
        if (packedPatch->size < packed->size) {
            packed = StoredAsIs(first, patch->size, packedPatch->size) ? std::move(patch)
                                                                       : std::move(packedPatch);
            flag = kActionPatch;
        }
    }
    if (flag == kActionReplace) {
        size_t firstSize = static_cast<size_t>(std::min<uint64_t>(newSize, kSzddMagicSize));
        newTree.readAt(file.newRelative, 0, firstSize, first);
        if (StoredAsIs(first, newSize, packed->size)) {
            // The spill is the taker's to remove: the new file is copied into one.
            packed = std::make_unique<WorkFile>(limits.workFolder, index, "as-is");
            std::vector<unsigned char> buffer(
                std::min<uint64_t>(std::max<uint64_t>(newSize, 1), kCopyPiece));
            for (uint64_t at = 0; at < newSize; at += buffer.size()) {
                size_t size = static_cast<size_t>(std::min<uint64_t>(buffer.size(), newSize - at));
                newTree.readAt(file.newRelative, at, size, buffer.data());
                packed->Write(buffer.data(), size);
            }
        }
    }
    if (packed->size > 0xFFFFFFFFu) {
        throw SkpackError(file.newRelative + " is too large for the store");
    }
    PackedEntry entry;
    entry.flag = flag;
    // The record's length field; the spilled bytes follow it.
    unsigned char length[kStoreLengthSize];
    WriteLittleEndian32(length, static_cast<uint32_t>(packed->size));
    entry.record.assign(length, length + kStoreLengthSize);
    if (packed->file) {
        packed->Close(); // a patch stored as it is was closed before its compression
    }
    packed->keep = true;
    entry.spill = packed->path;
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
        break;
    }
    uint64_t newSize = file.newSize;
    uint64_t oldSize = file.action == PlannedAction::kPatch ? file.oldSize : 0;
    uint64_t compress = newSize * kCompressBytesPerByte;
    if (file.action == PlannedAction::kReplace) {
        return compress;
    }
    // The packed new file waits while the diff runs.
    return std::max(compress, WholeFileDiffMemory(oldSize, newSize) + newSize * 2);
}

namespace {

// A file held whole in memory rather than worked through windows and pieces.
bool HeldWhole(const PlannedFile& file, const PackLimits& limits) {
    uint64_t oldSize = file.action == PlannedAction::kPatch ? file.oldSize : 0;
    return WholeEntryMemory(file) <= limits.memory &&
           std::max(oldSize, file.newSize) <= kMaxDiffFileSize;
}

} // namespace

PackedEntry PackEntry(const PlannedFile& file, const Tree& oldTree, const Tree& newTree,
                      const PackLimits& limits, size_t index) {
    switch (file.action) {
    case PlannedAction::kUnchanged:
        return PackedEntry();
    case PlannedAction::kDelete: {
        PackedEntry entry;
        entry.flag = kActionDelete;
        return entry;
    }
    case PlannedAction::kReplace:
    case PlannedAction::kPatch:
        break;
    }
    return HeldWhole(file, limits) ? PackWhole(file, oldTree, newTree)
                                   : PackLarge(file, oldTree, newTree, limits, index);
}

uint64_t LargeEntryReads(const PlannedFile& file, const PackLimits& limits) {
    if (file.action != PlannedAction::kReplace && file.action != PlannedAction::kPatch) {
        return 0;
    }
    if (HeldWhole(file, limits)) {
        return 0;
    }
    return file.newSize + (file.action == PlannedAction::kPatch ? file.oldSize + file.newSize : 0);
}
