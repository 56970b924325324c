// The packed-file store parser: any bytes, never a read outside them, and the
// records found always tile the store exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "format/packed_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so ASan sees any read past the end.
    std::vector<unsigned char> store(data, data + size);
    size_t offset = 0, covered = 0;
    StoreRecord record;
    StoreStep step;
    while ((step = NextStoreRecord(store.data(), store.size(), &offset, &record)) == kStoreRecord) {
        covered += kStoreLengthSize + record.size;
        if (record.data + record.size > store.data() + store.size() || offset != covered) {
            abort();
        }
    }
    size_t count = 0;
    if ((step == kStoreEnd) != CountStoreRecords(store.data(), store.size(), &count) ||
        (step == kStoreEnd && covered != size)) {
        abort();
    }
    return 0;
}
