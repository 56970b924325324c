/*
 * Walks a store of records, each a little-endian 32-bit length followed by that many bytes; a
 * record's data points into the store itself, nothing is copied. CountStoreRecords walks from
 * offset 0 and succeeds only when the last record ends exactly at the store's end.
 */
#include "package/packed_store.h"

StoreStep NextStoreRecord(const unsigned char* store, size_t size, size_t* offset,
                          StoreRecord* record) {
    size_t at = *offset;
    if (at >= size) {
        return kStoreEnd;
    }
    size_t left = size - at;
    if (left < kStoreLengthSize) {
        return kStoreDamaged;
    }
    uint32_t length = static_cast<uint32_t>(store[at]) | static_cast<uint32_t>(store[at + 1]) << 8 |
                      static_cast<uint32_t>(store[at + 2]) << 16 |
                      static_cast<uint32_t>(store[at + 3]) << 24;
    // Compared against what remains, not summed with the offset, so a huge length cannot wrap;
    // e.g. size 10 at offset 0 with length 7 leaves 6 bytes, so it is damaged.
    if (length > left - kStoreLengthSize) {
        return kStoreDamaged;
    }
    record->data = store + at + kStoreLengthSize;
    record->size = length;
    *offset = at + kStoreLengthSize + length;
    return kStoreRecord;
}

bool CountStoreRecords(const unsigned char* store, size_t size, size_t* count) {
    size_t offset = 0;
    StoreRecord record;
    StoreStep step;
    *count = 0;
    while ((step = NextStoreRecord(store, size, &offset, &record)) == kStoreRecord) {
        ++*count;
    }
    return step == kStoreEnd;
}
