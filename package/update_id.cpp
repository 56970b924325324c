/*
 * Fingerprints the descriptor, file list and packed store in that order, each led by its size as
 * four little-endian bytes. A resource that is missing or unreadable adds the size 0xFFFFFFFF and
 * no bytes, so it is never taken for an empty one.
 */
#include "package/update_id.h"

#include "core/resource_ids.h"
#include "format/fingerprint.h"
#include "format/little_endian.h"

uint64_t ThisUpdateId(OsModule module) {
    CheckHashState state;
    CheckHashStart(&state);
    // The order is part of the identity: reordering changes every id, and an id recorded earlier
    // would no longer match.
    const int ids[] = {kDescriptorResource, kFileListResource, kPackedStoreResource};
    for (int id : ids) {
        OsResource resource = OsFindDataResource(module, id);
        OsLoadedResource loaded = resource ? OsLoadResource(module, resource) : 0;
        const void* bytes = loaded ? OsLockResource(loaded) : nullptr;
        // Each resource's size goes in first, so the three cannot run together.
        uint32_t size = bytes ? OsSizeofResource(module, resource) : 0xFFFFFFFFu;
        unsigned char sizeBytes[4];
        WriteLittleEndian32(sizeBytes, size);
        CheckHashAdd(&state, sizeBytes, sizeof sizeBytes);
        if (bytes) {
            CheckHashAdd(&state, static_cast<const unsigned char*>(bytes), size);
        }
        if (loaded) {
            OsFreeResource(loaded);
        }
    }
    return CheckHashEnd(&state);
}
