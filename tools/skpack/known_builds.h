// The known-build table of a built updater (core/known_build_table.h): found
// in the ELF host updater or in SkUpdate.exe by its section and its magic, read,
// and written with the builds an update is for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skpack/files.h"
#include "tools/skpack/options.h"

struct KnownBuilds {
    size_t offset = 0;           // of the table in the file
    uint32_t compiled = 0;       // the first slots, compiled in; never written
    std::vector<uint32_t> slots; // every slot, in the order the updater compares
};

// The table of an updater; throws SkpackError when the file has no section of
// the table's name, more than one, or one that does not begin with the magic.
KnownBuilds ReadKnownBuilds(const Bytes& file);

// True when the updater accepts an executable with this byte sum.
bool Accepts(const KnownBuilds& table, uint32_t sum);

// Of the builds an update is for, those that need a spare slot of an updater
// with the compiled builds given: a compiled build, or 255 (taken while a slot
// is free), is accepted without one and left out, with a note on stderr after
// "skpack COMMAND: " ending in `outcome`.
std::vector<uint32_t> BuildsNeedingSlots(const std::vector<uint32_t>& builds,
                                         const uint32_t* compiled, size_t compiledCount,
                                         const char* command, const char* outcome);

// The spare slots of the updater in file set to the builds given (in order,
// then free): a build already compiled in needs no slot and is left out.
// Throws, leaving file as it was, when a build is 255 or more builds are given
// than there are spare slots. A PE file's header checksum is made again.
// Returns every slot as written, for reading the file back against.
std::vector<uint32_t> WriteKnownBuilds(Bytes* file, const std::vector<uint32_t>& builds);

// Reads the table of the file written at path and throws unless its slots are
// those meant.
void VerifyKnownBuilds(const std::string& path, const std::vector<uint32_t>& slots);

// "0x..." (hex) or decimal, a 32-bit byte sum; throws on anything else.
uint32_t ParseBuildSum(const std::string& text);

// The sums of every --accept-build SUM on a command line, in order.
std::vector<uint32_t> AcceptedBuildOptions(const CommandLine& line);

std::string BuildSumText(uint32_t sum); // "0x%08X"

// Prints "OUT accepts the compiled builds and ..." for the updater written.
void PrintAcceptedBuilds(const std::string& updaterPath);
