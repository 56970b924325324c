/*
 * Tests a store of length-prefixed records: NextStoreRecord moves an offset through the bytes one
 * record at a time, CountStoreRecords totals them, AppendStoreRecord must produce the same bytes
 * as StoreRecordBytes, and PackedFileName formats numbered file names. The hand-built cases show
 * the 4-byte little-endian length in front of each record. A length reaching past the buffer, or a
 * tail too short to hold a length, must stop the walk as damaged rather than be read.
 */
#include "format/packed_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/patch_bytes.h"

namespace {

// The records of a store, or {"DAMAGED"} appended when it is damaged.
std::vector<std::string> Walk(const std::string& store) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(store.data());
    std::vector<std::string> records;
    size_t offset = 0;
    StoreRecord record;
    StoreStep step;
    // NextStoreRecord moves offset itself, so the loop only asks again until a step other than
    // kStoreRecord. emplace_back copies record.size bytes into a string before the next step
    // overwrites record.
    while ((step = NextStoreRecord(bytes, store.size(), &offset, &record)) == kStoreRecord) {
        records.emplace_back(reinterpret_cast<const char*>(record.data), record.size);
    }
    // The marker tells a damaged store from a clean end, so a case expects the records before the
    // damage followed by "DAMAGED".
    if (step == kStoreDamaged) {
        records.push_back("DAMAGED");
    }
    return records;
}

} // namespace

TEST(PackedStore, WalksRecordsInOrder) {
    EXPECT_EQ(Walk(""), std::vector<std::string>{});
    EXPECT_EQ(Walk(StoreRecordBytes("SZDD a") + StoreRecordBytes("") + StoreRecordBytes("third")),
              (std::vector<std::string>{"SZDD a", "", "third"}));
}

TEST(PackedStore, DamagedStoresStopWithoutReadingPastTheEnd) {
    struct Case {
        const char* what;
        std::string store;
        std::vector<std::string> records;
    } cases[] = {
        {"length past the end",
         StoreRecordBytes("ok") + std::string("\x05\0\0\0abcd", 8),
         {"ok", "DAMAGED"}},
        {"trailing piece shorter than a length",
         StoreRecordBytes("ok") + std::string("\x01\0", 2),
         {"ok", "DAMAGED"}},
        {"length 0xFFFFFFFF", std::string("\xff\xff\xff\xff", 4) + "x", {"DAMAGED"}},
        {"length 0xFFFFFFFC wraps a 32-bit offset",
         std::string("\xfc\xff\xff\xff", 4) + "abcd",
         {"DAMAGED"}},
    };
    for (const Case& c : cases) {
        // A copy of exactly the store's size, so ASan sees any read past it.
        std::vector<char> exact(c.store.begin(), c.store.end());
        EXPECT_EQ(Walk(std::string(exact.begin(), exact.end())), c.records) << c.what;
    }
    size_t count = 99;
    // One whole record, then "xy": two bytes, too few for a length, so counting fails.
    std::string damaged = StoreRecordBytes("a") + "xy";
    EXPECT_FALSE(CountStoreRecords(reinterpret_cast<const unsigned char*>(damaged.data()),
                                   damaged.size(), &count));
    std::string good = StoreRecordBytes("a") + StoreRecordBytes("");
    EXPECT_TRUE(CountStoreRecords(reinterpret_cast<const unsigned char*>(good.data()), good.size(),
                                  &count));
    // The empty record counts too, so "a" and "" make 2.
    EXPECT_EQ(count, 2u);
}

TEST(PackedStore, AppendedRecordsWalkBackAndTakeTheirNames) {
    std::vector<unsigned char> store;
    const unsigned char first[] = {'S', 'Z', 'D', 'D'};
    AppendStoreRecord(&store, first, sizeof first);
    AppendStoreRecord(&store, nullptr, 0);
    EXPECT_EQ(std::string(store.begin(), store.end()),
              StoreRecordBytes("SZDD") + StoreRecordBytes(""));

    char name[16];
    // Names are numbered from 2: index 0 gives temp2.cab and index 98 gives temp100.cab.
    ASSERT_TRUE(PackedFileName(0, name, sizeof name));
    EXPECT_STREQ(name, "temp2.cab");
    ASSERT_TRUE(PackedFileName(98, name, sizeof name));
    EXPECT_STREQ(name, "temp100.cab");
    // "temp100.cab" is 11 characters and needs 12 bytes with its terminator.
    EXPECT_FALSE(PackedFileName(98, name, 11)) << "no room for the terminator";
}
