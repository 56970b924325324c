#include "package/unpack_store.h"

#include <cstdio>

#include "core/limits.h"
#include "core/messages.h"
#include "core/paths.h"
#include "format/packed_store.h"
#include "platform/platform.h"

namespace {

bool Fail(int message) {
    ShowCaptionedMessage(message, kStringPatchCaption);
    return false;
}

// Writes one record; the string id of the message of a failure, or 0.
int WriteRecord(const char* folder, size_t index, const StoreRecord& record) {
    char name[32], path[kPathSize];
    if (!PackedFileName(index, name, sizeof name) || !JoinPath(path, sizeof path, folder, name)) {
        return kStringCannotCreatePacked;
    }
    OsFile file = OsFileCreate(path);
    if (file == kOsNoFile) {
        return kStringCannotCreatePacked;
    }
    uint32_t written = 0;
    bool whole = OsFileWrite(file, record.data, record.size, &written) && written == record.size;
    OsFileClose(file);
    return whole ? 0 : kStringCannotWritePacked;
}

} // namespace

bool UnpackPackedStore(OsModule module, OsResource packedStore, const char* folder,
                       UnpackProgress progress) {
    if (!packedStore) {
        return Fail(kStringStoreMissing);
    }
    OsLoadedResource loaded = OsLoadResource(module, packedStore);
    if (!loaded) {
        return Fail(kStringStoreNotLoaded);
    }
    const unsigned char* store = static_cast<const unsigned char*>(OsLockResource(loaded));
    if (!store) {
        OsFreeResource(loaded);
        return Fail(kStringStoreUnreadable);
    }
    size_t size = OsSizeofResource(module, packedStore);

    // The records are written straight from the resource, one write each.
    size_t offset = 0;
    StoreRecord record;
    StoreStep step;
    size_t index = 0;
    while ((step = NextStoreRecord(store, size, &offset, &record)) == kStoreRecord) {
        int failure = WriteRecord(folder, index, record);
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
        return Fail(kStringStoreUnreadable);
    }
    return true;
}
