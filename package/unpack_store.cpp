#include "package/unpack_store.h"

#include <cstdio>

#include "core/limits.h"
#include "core/paths.h"
#include "format/packed_store.h"
#include "platform/platform.h"

namespace {

const char kCaption[] = "Sketra Patch";

bool Fail(const char* message) {
    OsMessageBox(message, kCaption, kOsBoxOk);
    return false;
}

// Writes one record; the message of a failure, or null.
const char* WriteRecord(const char* folder, size_t index, const StoreRecord& record) {
    char name[32], path[kPathSize];
    if (!PackedFileName(index, name, sizeof name) || !JoinPath(path, sizeof path, folder, name)) {
        return "Error creating temp File";
    }
    OsFile file = OsFileCreate(path);
    if (file == kOsNoFile) {
        return "Error creating temp File";
    }
    uint32_t written = 0;
    bool whole = OsFileWrite(file, record.data, record.size, &written) && written == record.size;
    OsFileClose(file);
    // Misspelt, and kept byte for byte: it is the text users and scripts know.
    return whole ? nullptr : "Error writting temp File";
}

} // namespace

bool UnpackPackedStore(OsModule module, OsResource packedStore, const char* folder,
                       UnpackProgress progress) {
    if (!packedStore) {
        return Fail("Error Opening main File");
    }
    OsLoadedResource loaded = OsLoadResource(module, packedStore);
    if (!loaded) {
        return Fail("Error main Allocation");
    }
    const unsigned char* store = static_cast<const unsigned char*>(OsLockResource(loaded));
    if (!store) {
        OsFreeResource(loaded);
        return Fail("Error reading main File");
    }
    size_t size = OsSizeofResource(module, packedStore);

    // The records are written straight from the resource, one write each.
    size_t offset = 0;
    StoreRecord record;
    StoreStep step;
    size_t index = 0;
    while ((step = NextStoreRecord(store, size, &offset, &record)) == kStoreRecord) {
        const char* failure = WriteRecord(folder, index, record);
        if (failure) {
            OsFreeResource(loaded);
            return Fail(failure);
        }
        ++index;
        if (progress) {
            progress(static_cast<int>(index));
        }
    }
    OsFreeResource(loaded);
    if (step == kStoreDamaged) {
        // A length past the end or a cut length field: nothing past the
        // resource was read.
        return Fail("Error reading main File");
    }
    return true;
}
