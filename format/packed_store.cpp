/*
 * Reads and builds the store of length-prefixed records: CountStoreRecords walks it with
 * NextStoreRecord, and PackedFileName names each record's file.
 */
#include "format/packed_store.h"

#include <cstdio>

#include "format/little_endian.h"

StoreStep NextStoreRecord(const unsigned char* store, size_t size, size_t* offset,
                          StoreRecord* record) {
    size_t at = *offset;
    if (at >= size) {
        return kStoreEnd;
    }
    uint32_t length;
    // A successful read means size - at is at least 4, so the subtraction cannot wrap; a length of
    // 10 with 8 bytes left is damaged.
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
    // A damaged record gives false, with *count holding the records before it.
    return step == kStoreEnd;
}

bool PackedFileName(size_t index, char* name, size_t size) {
    int length =
        snprintf(name, size, "temp%u.cab", static_cast<unsigned>(index + kFirstPackedNumber));
    // snprintf returns the length it needed, so a result of size or more means the name was cut
    // short.
    return length > 0 && static_cast<size_t>(length) < size;
}

void AppendStoreRecord(std::vector<unsigned char>* store, const unsigned char* data,
                       uint32_t size) {
    AppendLittleEndian32(store, size);
    store->insert(store->end(), data, data + size);
}
