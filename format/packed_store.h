// The packed-file store: the update's files, one after the other, nothing else.
//
//   | offset | size   | field                                  |
//   |--------|--------|----------------------------------------|
//   | 0      | 4      | length L, unsigned 32-bit little-endian |
//   | 4      | L      | the packed file's bytes                 |
//   | 4 + L  | ...    | the next record, up to the end          |
//
// No header, count, names or checksum: the k-th record (from 0) becomes
// "temp" + (k + 2) + ".cab" in the work folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/format.h"

const uint32_t kStoreLengthSize = 4;
// The number of the first record's name: "temp1.cab" is the file list.
const int kFirstPackedNumber = 2;

struct StoreRecord {
    const unsigned char* data;
    uint32_t size;
};

enum StoreStep {
    kStoreEnd = 0,     // no more records
    kStoreRecord = 1,  // *record is the next one; *offset moved past it
    kStoreDamaged = -1 // a length field cut short, or a length past the end
};

// Reads the record at *offset of a store of size bytes. Never reads outside
// [store, store + size).
StoreStep NextStoreRecord(const unsigned char* store, size_t size, size_t* offset,
                          StoreRecord* record);

// Counts the records of a whole store; false when it is damaged.
bool CountStoreRecords(const unsigned char* store, size_t size, size_t* count);

// The work folder's name of record index (from 0): "temp<index + 2>.cab".
// False when it does not fit in size bytes.
bool PackedFileName(size_t index, char* name, size_t size);

// Appends one record (its length, then its bytes) to a store being made.
void AppendStoreRecord(std::vector<unsigned char>* store, const unsigned char* data, uint32_t size);
