/*
 * Finds the known-build table in an updater executable, reads its slots and writes accepted builds
 * into its spare ones. TableOffset picks the PE or ELF reader by the file's leading bytes,
 * requires exactly one section of the table's name that begins with the table's magic, and returns
 * where it starts. ReadKnownBuilds reads the compiled count and every slot from that offset.
 * WriteKnownBuilds reads the table first, so every write passes the same checks, then fills the
 * slots after the compiled ones and refreshes a PE checksum. VerifyKnownBuilds and
 * PrintAcceptedBuilds read the written file back through the same path.
 */
#include "tools/skpack/known_builds.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/known_build_table.h"
#include "format/little_endian.h"
#include "tools/skpack/pe_resources.h"

namespace {

// The fields of an ELF file this code reads (little-endian files only):
//
//   | field                 | ELF32 | ELF64 |
//   |-----------------------|-------|-------|
//   | class (1: 32, 2: 64)  | 4     | 4     |
//   | data (1: LE)          | 5     | 5     |
//   | section headers at    | 0x20  | 0x28  |
//   | section header size   | 0x2E  | 0x3A  |
//   | section count         | 0x30  | 0x3C  |
//   | index of the names    | 0x32  | 0x3E  |
//   | header: name, +0      | 4     | 4     |
//   | header: offset        | +0x10 | +0x18 |
//   | header: size          | +0x14 | +0x20 |
uint64_t Field(const Bytes& file, size_t at, int width) {
    // Reads a 2-, 4- or 8-byte little-endian field; any width other than 2 or 4 is read as two
    // 32-bit halves, the second 4 bytes on, so a 64-bit offset of 0x100000010 comes back whole. A
    // field that does not fit in the file throws rather than reading as zero.
    uint32_t low = 0, high = 0;
    bool ok = width == 2   ? ReadLittleEndian16(file.data(), file.size(), at, &low)
              : width == 4 ? ReadLittleEndian32(file.data(), file.size(), at, &low)
                           : ReadLittleEndian32(file.data(), file.size(), at, &low) &&
                                 ReadLittleEndian32(file.data(), file.size(), at + 4, &high);
    if (!ok) {
        throw SkpackError("the executable is damaged (an ELF header lies past its end)");
    }
    return low | static_cast<uint64_t>(high) << 32;
}

FileSpan Checked(const Bytes& file, uint64_t offset, uint64_t size) {
    // Compares size with the room left after offset instead of adding the two, so a huge size
    // cannot wrap the sum back under the file's size.
    if (offset > file.size() || size > file.size() - offset) {
        throw SkpackError("the executable is damaged (a section lies past its end)");
    }
    return FileSpan{static_cast<size_t>(offset), static_cast<size_t>(size)};
}

std::vector<FileSpan> ElfSections(const Bytes& file, const char* name) {
    // 0x40 bytes cover every header field read below for either class; byte 5 must say
    // little-endian and byte 4 must name the 32- or 64-bit class.
    if (file.size() < 0x40 || file[5] != 1 || (file[4] != 1 && file[4] != 2)) {
        throw SkpackError("not a little-endian ELF executable");
    }
    bool wide = file[4] == 2;
    int word = wide ? 8 : 4;
    uint64_t table = Field(file, wide ? 0x28 : 0x20, word);
    uint64_t entry = Field(file, wide ? 0x3A : 0x2E, 2);
    uint64_t count = Field(file, wide ? 0x3C : 0x30, 2);
    uint64_t names = Field(file, wide ? 0x3E : 0x32, 2);
    // Each section header must reach at least past its size field, the last one read (ending at
    // 0x18 in ELF32, 0x28 in ELF64), and the names index must be a section that exists.
    if (entry < (wide ? 0x28u : 0x18u) || names >= count) {
        throw SkpackError("the executable has no section names");
    }
    // Checking the whole header table here keeps every header read below inside the file; entry
    // and count are 16-bit, so their product cannot overflow.
    Checked(file, table, entry * count);
    // A section that takes no room in the file (.bss) may name any span, so
    // only the sections used are held to the file's size.
    auto header = [&](uint64_t index, uint32_t* nameAt, uint32_t* type) {
        size_t at = static_cast<size_t>(table + entry * index);
        *nameAt = static_cast<uint32_t>(Field(file, at, 4));
        *type = static_cast<uint32_t>(Field(file, at + 4, 4));
        return std::make_pair(Field(file, at + (wide ? 0x18 : 0x10), word),
                              Field(file, at + (wide ? 0x20 : 0x14), word));
    };
    const uint32_t kSectionWithBytes = 1; // SHT_PROGBITS
    uint32_t unused = 0, type = 0;
    // The names section is read and checked first, since every section's name is an offset into
    // it.
    auto [stringsAt, stringsSize] = header(names, &unused, &type);
    FileSpan strings = Checked(file, stringsAt, stringsSize);
    std::vector<FileSpan> found;
    size_t length = strlen(name);
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t nameAt = 0;
        auto [offset, size] = header(i, &nameAt, &type);
        // The name must fit in the name table with its terminating NUL (length + 1 bytes from
        // nameAt), and comparing that NUL as well keeps a longer name that merely starts with name
        // from matching.
        if (nameAt < strings.size && strings.size - nameAt > length &&
            memcmp(file.data() + strings.offset + nameAt, name, length + 1) == 0) {
            // A matching section with no bytes in the file throws rather than being skipped, since
            // its offset would not point at the table.
            if (type != kSectionWithBytes) {
                throw SkpackError("the section " + std::string(name) +
                                  " holds no bytes in the file");
            }
            found.push_back(Checked(file, offset, size));
        }
    }
    return found;
}

size_t TableOffset(const Bytes& file) {
    std::vector<FileSpan> sections;
    if (IsPeFile(file)) {
        sections = PeSectionsNamed(file, kKnownBuildSection);
    } else {
        static const unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
        if (file.size() < 4 || memcmp(file.data(), kElfMagic, 4) != 0) {
            throw SkpackError("neither a Windows (PE) nor an ELF executable");
        }
        sections = ElfSections(file, kKnownBuildSection);
    }
    // Every section of the name is collected, so a second one is an error instead of the first one
    // silently winning.
    if (sections.size() != 1) {
        throw SkpackError(sections.empty() ? "the updater has no known-build table (no section " +
                                                 std::string(kKnownBuildSection) + ")"
                                           : "the updater has more than one section " +
                                                 std::string(kKnownBuildSection));
    }
    const FileSpan& table = sections.front();
    // The section must hold a whole table and begin with the magic; this is what keeps the
    // unchecked reads of Get32 inside the file.
    if (table.size < kKnownBuildTableSize ||
        memcmp(file.data() + table.offset, kKnownBuildMagic, sizeof kKnownBuildMagic) != 0) {
        throw SkpackError("the section " + std::string(kKnownBuildSection) +
                          " does not hold a known-build table");
    }
    return table.offset;
}

uint32_t Get32(const Bytes& file, size_t at) {
    uint32_t value = 0;
    ReadLittleEndian32(file.data(), file.size(), at, &value); // inside the checked table
    return value;
}

} // namespace

KnownBuilds ReadKnownBuilds(const Bytes& file) {
    KnownBuilds table;
    table.offset = TableOffset(file);
    table.compiled = Get32(file, table.offset + offsetof(KnownBuildTable, compiledSlots));
    // Bounding the compiled count by the slot count keeps the spare range computed from it inside
    // the slots.
    if (table.compiled > kKnownBuildSlots) {
        throw SkpackError("the known-build table is damaged (more compiled builds than slots)");
    }
    for (size_t i = 0; i < kKnownBuildSlots; ++i) {
        table.slots.push_back(Get32(file, table.offset + offsetof(KnownBuildTable, slots) + 4 * i));
    }
    return table;
}

bool Accepts(const KnownBuilds& table, uint32_t sum) {
    return std::find(table.slots.begin(), table.slots.end(), sum) != table.slots.end();
}

std::vector<uint32_t> BuildsNeedingSlots(const std::vector<uint32_t>& builds,
                                         const uint32_t* compiled, size_t compiledCount,
                                         const char* command, const char* outcome) {
    std::vector<uint32_t> needing;
    for (uint32_t build : builds) {
        const char* why = nullptr;
        // The spare value is never written as a build: the updater takes a sum of 255 while any
        // slot is free, so it is noted and left out.
        if (build == kSpareBuildSlot) {
            why = "the updater takes a sum of 255 while a spare slot is free";
        } else if (std::find(compiled, compiled + compiledCount, build) !=
                   compiled + compiledCount) {
            why = "a build compiled into the updater";
        }
        if (why) {
            fprintf(stderr, "skpack %s: note: %s needs no slot (%s): %s\n", command,
                    BuildSumText(build).c_str(), why, outcome);
        } else {
            needing.push_back(build);
        }
    }
    return needing;
}

std::vector<uint32_t> WriteKnownBuilds(Bytes* file, const std::vector<uint32_t>& builds) {
    KnownBuilds table = ReadKnownBuilds(*file);
    // Only the compiled slots count as already accepted; whatever the spare slots hold now is
    // replaced.
    auto compiledEnd = table.slots.begin() + table.compiled;
    std::vector<uint32_t> spare;
    for (uint32_t build : builds) {
        if (build == kSpareBuildSlot) {
            throw SkpackError("255 cannot be an accepted build: a slot holding 255 is free");
        }
        // A build already compiled in or already listed is dropped: with compiled {X} and builds
        // {A, X, A}, spare is {A}.
        if (std::find(table.slots.begin(), compiledEnd, build) == compiledEnd &&
            std::find(spare.begin(), spare.end(), build) == spare.end()) {
            spare.push_back(build);
        }
    }
    size_t free = kKnownBuildSlots - table.compiled;
    // The count is checked before any byte is written, so a throw leaves the buffer as it was.
    if (spare.size() > free) {
        throw SkpackError(std::to_string(spare.size()) + " builds to accept, but the updater has " +
                          std::to_string(free) + " spare slots");
    }
    // Pads to exactly the free count with the spare value, which clears builds from an earlier
    // write: with 8 slots, 3 compiled and spare {A}, the slots after the compiled ones become A
    // and then four spares.
    spare.resize(free, kSpareBuildSlot);
    for (size_t i = 0; i < free; ++i) {
        WriteLittleEndian32(file->data() + table.offset + offsetof(KnownBuildTable, slots) +
                                4 * (table.compiled + i),
                            spare[i]);
        // The returned slots mirror the bytes written, for VerifyKnownBuilds to compare with the
        // file read back.
        table.slots[table.compiled + i] = spare[i];
    }
    if (IsPeFile(*file)) {
        // The slot bytes changed, so the PE header checksum is computed again after all the
        // writes.
        RefreshPeChecksum(file);
    }
    return table.slots;
}

void VerifyKnownBuilds(const std::string& path, const std::vector<uint32_t>& slots) {
    // Reads the file back from disk rather than the buffer, so a write that did not land shows up
    // here.
    if (ReadKnownBuilds(ReadWholeFile(path)).slots != slots) {
        throw SkpackError("verification failed: the known-build table of " + path +
                          " is not the one written");
    }
}

uint32_t ParseBuildSum(const std::string& text) {
    // Hex needs digits after the prefix; "0x" alone falls to the decimal branch and fails its
    // digit check. "0x1F" and "31" both read as 31.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    // strtoull would also take blanks, a sign and a second "0x".
    bool plain = *digits != 0;
    for (const char* c = digits; *c; ++c) {
        plain =
            plain && (hex ? isxdigit(static_cast<unsigned char>(*c)) != 0 : *c >= '0' && *c <= '9');
    }
    errno = 0;
    unsigned long long value = plain ? strtoull(digits, nullptr, hex ? 16 : 10) : 0;
    // errno catches strtoull running past 64 bits; the bound then refuses anything past 32, so
    // 0x100000000 fails.
    if (!plain || errno || value > 0xFFFFFFFFull) {
        throw SkpackError("\"" + text + "\" is not a byte sum (0x... or decimal, 32 bits)");
    }
    return static_cast<uint32_t>(value);
}

std::vector<uint32_t> AcceptedBuildOptions(const CommandLine& line) {
    std::vector<uint32_t> builds;
    for (const std::string& text : line.All("--accept-build")) {
        try {
            builds.push_back(ParseBuildSum(text));
        } catch (const SkpackError&) {
            line.Fail("--accept-build needs a byte sum (0x... or decimal, 32 bits), not '" + text +
                      "'");
        }
    }
    return builds;
}

std::string BuildSumText(uint32_t sum) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", sum);
    return text;
}

void PrintAcceptedBuilds(const std::string& outPath) {
    KnownBuilds table = ReadKnownBuilds(ReadWholeFile(outPath));
    std::string added;
    // Only spare slots holding a build are listed; when none do, the line ends "and no other".
    for (size_t i = table.compiled; i < table.slots.size(); ++i) {
        if (table.slots[i] != kSpareBuildSlot) {
            added += " " + BuildSumText(table.slots[i]);
        }
    }
    printf("%s accepts the compiled builds and%s\n", outPath.c_str(),
           added.empty() ? " no other" : added.c_str());
}
