#include "format/packed_store.h"

#include "format/little_endian.h"

StoreStep NextStoreRecord(const unsigned char* store, size_t size, size_t* offset,
                          StoreRecord* record) {
    size_t at = *offset;
    if (at >= size) {
        return kStoreEnd;
    }
    uint32_t length;
    if (!ReadLittleEndian32(store, size, at, &length) || length > size - at - kStoreLengthSize) {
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
