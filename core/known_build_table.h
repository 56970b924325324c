// The known-build table: the byte sums of the main executable's builds that
// the updater accepts, compared slot by slot. The compiled builds come first;
// the spare slots after them hold kSpareBuildSlot until the vendor's tool
// (skpack embed) writes the builds an update is for into a built updater.
//
//   | offset | size   | field                                                |
//   |--------|--------|------------------------------------------------------|
//   | 0      | 16     | magic "SKUPDATE-BUILDS" and a zero byte              |
//   | 16     | 4      | how many slots are compiled builds (u32 LE)          |
//   | 20     | 4 * 11 | the slots (u32 LE)                                   |
//
// The table is the only object in its own section, kKnownBuildSection, in the
// ELF and in the PE file alike; skpack changes bytes only inside a section of
// that name that begins with the magic, so nothing that merely looks like the
// table elsewhere in the file is touched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/core.h"

// At most eight characters: a PE section header holds the name itself.
#define SK_KNOWN_BUILD_SECTION ".skbuild"
const char kKnownBuildSection[] = SK_KNOWN_BUILD_SECTION;
const char kKnownBuildMagic[16] = "SKUPDATE-BUILDS";
const size_t kKnownBuildSlots = 11;
// A slot holding this is free. An executable that sums to exactly this value
// is accepted as long as one slot is still free.
const uint32_t kSpareBuildSlot = 255;
// The builds compiled into every updater, in its first slots: skpack leaves
// them out of the builds an update names, as they need no spare slot.
const size_t kCompiledBuildCount = 4;
constexpr uint32_t kCompiledBuilds[kCompiledBuildCount] = {0xF95827BC, 0xF99B1204, 0xFDFD2FA8,
                                                           0xF9B53DB8};

struct KnownBuildTable {
    char magic[16];
    uint32_t compiledSlots;
    uint32_t slots[kKnownBuildSlots];
};
static_assert(sizeof(KnownBuildTable) == 16 + 4 + 4 * kKnownBuildSlots,
              "the table's bytes are its fields, with no padding");
const size_t kKnownBuildTableSize = sizeof(KnownBuildTable);
static_assert(kCompiledBuildCount <= kKnownBuildSlots, "the compiled builds fit the table");

// The table as every updater is compiled with it: the compiled builds, then
// kSpareBuildSlot in every other slot, however many slots the table has.
constexpr KnownBuildTable CompiledKnownBuildTable() {
    KnownBuildTable table = {};
    for (size_t i = 0; i < sizeof kKnownBuildMagic; ++i) {
        table.magic[i] = kKnownBuildMagic[i];
    }
    table.compiledSlots = kCompiledBuildCount;
    for (size_t slot = 0; slot < kKnownBuildSlots; ++slot) {
        table.slots[slot] = slot < kCompiledBuildCount ? kCompiledBuilds[slot] : kSpareBuildSlot;
    }
    return table;
}
