#include "tools/skpack/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "format/little_endian.h"

// The parts of a PE file this code touches (offsets from the start of each):
//
//   DOS header      0x3C  e_lfanew: offset of "PE\0\0"
//   COFF header     +2 sections count, +16 optional header size (20 bytes)
//   optional header +0 magic (0x10B PE32, 0x20B PE32+), +32 section alignment,
//                   +36 file alignment, +56 image size, +60 headers size,
//                   +64 checksum, data directories at +96 (PE32) / +112 (PE32+),
//                   8 bytes each; entry 2 is the resource directory (RVA, size),
//                   entry 4 the certificate table (file offset, size)
//   section header  40 bytes: +0 name, +8 virtual size, +12 RVA, +16 raw size,
//                   +20 raw offset, +36 characteristics
//
// The resource directory is a tree of three levels (type, name, language):
// a directory is 16 bytes (named entries count at +12, numbered at +14) and
// its entries follow, 8 bytes each: a name (a number, or with the high bit an
// offset of a length-prefixed UTF-16 text) and an offset (with the high bit a
// sub-directory, else a 16-byte data entry: RVA, size, code page). Offsets are
// from the start of the resource directory; the data entries' are RVAs.

namespace {

const uint32_t kHighBit = 0x80000000u;
const size_t kSectionHeaderSize = 40;
const int kResourceDirectoryIndex = 2;
const int kCertificateTableIndex = 4;
const uint32_t kCertificateHeaderSize = 8; // dwLength, wRevision, wCertificateType

void ThrowDamaged() {
    throw SkpackError("the executable is damaged (a header lies past its end)");
}

uint16_t Get16(const Bytes& file, size_t at) {
    uint32_t value = 0;
    if (!ReadLittleEndian16(file.data(), file.size(), at, &value)) {
        ThrowDamaged();
    }
    return static_cast<uint16_t>(value);
}

uint32_t Get32(const Bytes& file, size_t at) {
    uint32_t value = 0;
    if (!ReadLittleEndian32(file.data(), file.size(), at, &value)) {
        ThrowDamaged();
    }
    return value;
}

// A power of two no larger than limit.
bool IsAlignment(uint32_t value, uint32_t limit) {
    return value != 0 && value <= limit && (value & (value - 1)) == 0;
}

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return alignment ? (value + alignment - 1) / alignment * alignment : value;
}

struct Section {
    size_t header; // offset of its header in the file
    uint32_t virtualSize, rva, rawSize, rawOffset;
};

struct PeLayout {
    size_t optional;     // offset of the optional header
    size_t sectionTable; // offset of the first section header
    size_t directories;  // offset of the data directories
    uint32_t directoryCount;
    uint32_t sectionAlignment, fileAlignment, headersSize;
    std::vector<Section> sections;
};

PeLayout ReadLayout(const Bytes& file) {
    if (!IsPeFile(file)) {
        throw SkpackError("not a Windows executable");
    }
    PeLayout pe;
    size_t coff = Get32(file, 0x3C) + 4;
    uint32_t sectionCount = Get16(file, coff + 2);
    uint32_t optionalSize = Get16(file, coff + 16);
    pe.optional = coff + 20;
    uint16_t magic = Get16(file, pe.optional);
    if (magic != 0x10B && magic != 0x20B) {
        throw SkpackError("unknown optional header (neither PE32 nor PE32+)");
    }
    size_t countAt = pe.optional + (magic == 0x10B ? 92 : 108);
    pe.directories = countAt + 4;
    pe.directoryCount = Get32(file, countAt);
    if (pe.directoryCount <= kResourceDirectoryIndex ||
        pe.directories + 8 * static_cast<size_t>(pe.directoryCount) > pe.optional + optionalSize) {
        throw SkpackError("the executable has no resource directory entry");
    }
    pe.sectionAlignment = Get32(file, pe.optional + 32);
    pe.fileAlignment = Get32(file, pe.optional + 36);
    pe.headersSize = Get32(file, pe.optional + 60);
    pe.sectionTable = pe.optional + optionalSize;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        size_t at = pe.sectionTable + kSectionHeaderSize * i;
        if (at + kSectionHeaderSize > file.size()) {
            ThrowDamaged(); // the writer rewrites whole section headers
        }
        Section section{at, Get32(file, at + 8), Get32(file, at + 12), Get32(file, at + 16),
                        Get32(file, at + 20)};
        if (static_cast<uint64_t>(section.rawOffset) + section.rawSize > file.size()) {
            throw SkpackError("a section of the executable lies past its end");
        }
        pe.sections.push_back(section);
    }
    return pe;
}

// The bytes of a section's image that come from the file.
uint32_t MappedSize(const Section& section) {
    return std::min(section.virtualSize ? section.virtualSize : section.rawSize, section.rawSize);
}

// The file offset of rva and the bytes from there to the end of its section:
// the first section in the table that holds rva gives them.
size_t RvaToOffset(const PeLayout& pe, uint32_t rva, size_t* available) {
    for (const Section& section : pe.sections) {
        uint32_t span = MappedSize(section);
        if (rva >= section.rva && rva - section.rva < span) {
            *available = span - (rva - section.rva);
            return section.rawOffset + (rva - section.rva);
        }
    }
    throw SkpackError("a resource lies outside the executable's sections");
}

struct TreeReader {
    const Bytes& file;
    const PeLayout& pe;
    size_t base;  // file offset of the resource directory
    size_t limit; // its bytes within the section
    std::vector<PeResource>* out;
    // A tree's directories are each reached once; entries that share one
    // would multiply the work with every level.
    std::set<uint32_t> seen;

    void Check(uint64_t offset, uint64_t size) const {
        if (offset > limit || size > limit - offset) {
            throw SkpackError("the resource directory is damaged");
        }
    }

    PeResourceKey Key(uint32_t raw) const {
        PeResourceKey key;
        if (!(raw & kHighBit)) {
            key.id = raw;
            return key;
        }
        uint32_t offset = raw & ~kHighBit;
        Check(offset, 2);
        uint32_t length = Get16(file, base + offset);
        Check(offset + 2, 2ull * length);
        key.isName = true;
        for (uint32_t i = 0; i < length; ++i) {
            key.name.push_back(static_cast<char16_t>(Get16(file, base + offset + 2 + 2 * i)));
        }
        return key;
    }

    void Directory(uint32_t offset, int level, PeResource resource) {
        Check(offset, 16);
        if (!seen.insert(offset).second) {
            throw SkpackError("the resource directory is damaged (a directory is reached twice)");
        }
        uint32_t count = Get16(file, base + offset + 12) + Get16(file, base + offset + 14);
        Check(offset + 16, 8ull * count);
        for (uint32_t i = 0; i < count; ++i) {
            size_t entry = base + offset + 16 + 8 * i;
            uint32_t name = Get32(file, entry);
            uint32_t target = Get32(file, entry + 4);
            if (level == 0) {
                resource.type = Key(name);
            } else if (level == 1) {
                resource.name = Key(name);
            } else {
                resource.language = name;
            }
            bool directory = (target & kHighBit) != 0;
            if (directory != (level < 2)) {
                throw SkpackError("the resource directory is not three levels deep");
            }
            if (directory) {
                Directory(target & ~kHighBit, level + 1, resource);
                continue;
            }
            Check(target, 16);
            uint32_t rva = Get32(file, base + target);
            uint32_t size = Get32(file, base + target + 4);
            resource.codePage = Get32(file, base + target + 8);
            resource.data.clear();
            if (size > 0) { // an empty resource has no bytes to find (it may sit at an end)
                size_t available = 0;
                size_t at = RvaToOffset(pe, rva, &available);
                if (size > available) {
                    throw SkpackError("a resource's data lies past its section");
                }
                resource.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                                     file.begin() + static_cast<std::ptrdiff_t>(at + size));
            }
            out->push_back(resource);
        }
    }
};

bool KeyLess(const PeResourceKey& a, const PeResourceKey& b) {
    if (a.isName != b.isName) {
        return a.isName; // named entries come first
    }
    return a.isName ? a.name < b.name : a.id < b.id;
}

// Lays out and writes the resource tree for a section at sectionRva.
Bytes BuildTree(std::vector<PeResource> resources, uint32_t sectionRva) {
    std::stable_sort(resources.begin(), resources.end(),
                     [](const PeResource& a, const PeResource& b) {
                         if (!(a.type == b.type)) {
                             return KeyLess(a.type, b.type);
                         }
                         if (!(a.name == b.name)) {
                             return KeyLess(a.name, b.name);
                         }
                         return a.language < b.language;
                     });
    // Group: types -> names -> languages (indices into resources).
    std::vector<std::vector<std::vector<size_t>>> types;
    for (size_t i = 0; i < resources.size(); ++i) {
        if (types.empty() || !(resources[types.back()[0][0]].type == resources[i].type)) {
            types.push_back({{i}});
        } else if (!(resources[types.back().back()[0]].name == resources[i].name)) {
            types.back().push_back({i});
        } else {
            types.back().back().push_back(i);
        }
    }
    auto directorySize = [](size_t entries) { return 16 + 8 * entries; };
    size_t size = directorySize(types.size());
    for (const auto& names : types) {
        size += directorySize(names.size());
        for (const auto& languages : names) {
            size += directorySize(languages.size());
        }
    }
    size_t dataEntries = size;
    size += 16 * resources.size();
    std::map<std::u16string, uint32_t> stringOffsets;
    for (const PeResource& resource : resources) {
        for (const PeResourceKey* key : {&resource.type, &resource.name}) {
            if (key->isName && !stringOffsets.count(key->name)) {
                stringOffsets[key->name] = static_cast<uint32_t>(size);
                size += 2 + 2 * key->name.size();
            }
        }
    }
    std::vector<size_t> dataOffsets;
    for (const PeResource& resource : resources) {
        size = AlignUp(size, 8);
        dataOffsets.push_back(size);
        size += resource.data.size();
    }
    if (size > 0x7FFFFFFFu) {
        throw SkpackError("the resources are too large for an executable");
    }

    Bytes tree(size, 0);
    auto keyField = [&](const PeResourceKey& key) {
        return key.isName ? kHighBit | stringOffsets[key.name] : key.id;
    };
    for (const auto& [text, offset] : stringOffsets) {
        WriteLittleEndian16(tree.data() + offset, static_cast<uint32_t>(text.size()));
        for (size_t i = 0; i < text.size(); ++i) {
            WriteLittleEndian16(tree.data() + offset + 2 + 2 * i, text[i]);
        }
    }
    auto writeDirectory = [&](size_t at, const std::vector<PeResourceKey>& keys) {
        size_t named = 0;
        for (const PeResourceKey& key : keys) {
            named += key.isName;
        }
        WriteLittleEndian16(tree.data() + at + 12, static_cast<uint32_t>(named));
        WriteLittleEndian16(tree.data() + at + 14, static_cast<uint32_t>(keys.size() - named));
    };
    size_t next = directorySize(types.size());
    std::vector<PeResourceKey> typeKeys;
    for (const auto& names : types) {
        typeKeys.push_back(resources[names[0][0]].type);
    }
    writeDirectory(0, typeKeys);
    size_t dataIndex = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        size_t typeDirectory = next;
        WriteLittleEndian32(tree.data() + 16 + 8 * t, keyField(typeKeys[t]));
        WriteLittleEndian32(tree.data() + 16 + 8 * t + 4,
                            kHighBit | static_cast<uint32_t>(typeDirectory));
        next += directorySize(types[t].size());
        std::vector<PeResourceKey> nameKeys;
        for (const auto& languages : types[t]) {
            nameKeys.push_back(resources[languages[0]].name);
        }
        writeDirectory(typeDirectory, nameKeys);
        for (size_t n = 0; n < types[t].size(); ++n) {
            size_t nameDirectory = next;
            WriteLittleEndian32(tree.data() + typeDirectory + 16 + 8 * n, keyField(nameKeys[n]));
            WriteLittleEndian32(tree.data() + typeDirectory + 16 + 8 * n + 4,
                                kHighBit | static_cast<uint32_t>(nameDirectory));
            const std::vector<size_t>& languages = types[t][n];
            next += directorySize(languages.size());
            WriteLittleEndian16(tree.data() + nameDirectory + 14,
                                static_cast<uint32_t>(languages.size()));
            for (size_t l = 0; l < languages.size(); ++l) {
                const PeResource& resource = resources[languages[l]];
                size_t entry = dataEntries + 16 * dataIndex;
                WriteLittleEndian32(tree.data() + nameDirectory + 16 + 8 * l, resource.language);
                WriteLittleEndian32(tree.data() + nameDirectory + 16 + 8 * l + 4,
                                    static_cast<uint32_t>(entry));
                WriteLittleEndian32(tree.data() + entry,
                                    sectionRva + static_cast<uint32_t>(dataOffsets[languages[l]]));
                WriteLittleEndian32(tree.data() + entry + 4,
                                    static_cast<uint32_t>(resource.data.size()));
                WriteLittleEndian32(tree.data() + entry + 8, resource.codePage);
                std::copy(resource.data.begin(), resource.data.end(),
                          tree.begin() + static_cast<std::ptrdiff_t>(dataOffsets[languages[l]]));
                ++dataIndex;
            }
        }
    }
    return tree;
}

uint32_t PeChecksum(const Bytes& file, size_t checksumAt) {
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        if (i == checksumAt || i == checksumAt + 2) {
            continue;
        }
        uint32_t word = file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + file.size());
}

} // namespace

PeResourceKey PeId(uint32_t id) {
    PeResourceKey key;
    key.id = id;
    return key;
}

PeResourceKey PeName(const std::string& name) {
    PeResourceKey key;
    key.isName = true;
    for (char c : name) {
        key.name.push_back(static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    return key;
}

bool IsPeFile(const Bytes& file) {
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') {
        return false;
    }
    uint32_t pe = 0;
    return ReadLittleEndian32(file.data(), file.size(), 0x3C, &pe) && pe <= file.size() - 4 &&
           memcmp(file.data() + pe, "PE\0\0", 4) == 0;
}

std::vector<PeResource> ReadPeResources(const Bytes& file) {
    PeLayout pe = ReadLayout(file);
    std::vector<PeResource> resources;
    size_t entry = pe.directories + 8 * kResourceDirectoryIndex;
    uint32_t rva = Get32(file, entry);
    if (rva == 0) {
        return resources;
    }
    size_t available = 0;
    size_t base = RvaToOffset(pe, rva, &available);
    TreeReader reader{file, pe, base, available, &resources, {}};
    reader.Directory(0, 0, PeResource());
    return resources;
}

Bytes WritePeResources(const Bytes& original, const std::vector<PeResource>& resources) {
    Bytes file = original;
    PeLayout pe = ReadLayout(file);
    // Sizes are rounded up to these: a damaged value would make the output huge.
    if (!IsAlignment(pe.fileAlignment, 0x10000) || !IsAlignment(pe.sectionAlignment, 0x80000000u)) {
        throw SkpackError("the executable's alignments are not powers of two in range");
    }
    size_t directoryEntry = pe.directories + 8 * kResourceDirectoryIndex;
    uint32_t currentRva = Get32(file, directoryEntry);

    // The section with the highest address; the resources may be rewritten in
    // place when they are it and nothing follows it in the file.
    const Section* last = nullptr;
    for (const Section& section : pe.sections) {
        if (!last || section.rva > last->rva) {
            last = &section;
        }
    }
    bool inPlace = last && currentRva == last->rva &&
                   static_cast<uint64_t>(last->rawOffset) + last->rawSize >= file.size();
    // Cut at the resources only when no other section's bytes lie after them,
    // and no other section's image reaches their address: the reader would
    // find that section's bytes there, not the new ones. The headers written
    // below must lie before the cut.
    size_t headersEnd = pe.sectionTable + kSectionHeaderSize * pe.sections.size();
    inPlace = inPlace && last->rawOffset >= headersEnd;
    for (const Section& section : pe.sections) {
        if (inPlace && &section != last &&
            ((section.rawSize &&
              static_cast<uint64_t>(section.rawOffset) + section.rawSize > last->rawOffset) ||
             (MappedSize(section) &&
              static_cast<uint64_t>(section.rva) + MappedSize(section) > last->rva))) {
            inPlace = false;
        }
    }
    Section target;
    if (inPlace) {
        target = *last;
        file.resize(target.rawOffset);
    } else {
        size_t header = headersEnd;
        uint32_t firstRaw = pe.headersSize;
        for (const Section& section : pe.sections) {
            if (section.rawSize && section.rawOffset < firstRaw) {
                firstRaw = section.rawOffset;
            }
        }
        if (header + kSectionHeaderSize > firstRaw || header + kSectionHeaderSize > file.size()) {
            throw SkpackError("no room for another section header in the executable");
        }
        // After the headers and every section: RVA 0 is the headers' own, and
        // a resource directory at RVA 0 reads as none.
        uint64_t end = std::max<uint64_t>(pe.headersSize, 1);
        for (const Section& section : pe.sections) {
            end = std::max<uint64_t>(end, section.rva + static_cast<uint64_t>(std::max(
                                                            section.virtualSize, section.rawSize)));
        }
        if (AlignUp(end, pe.sectionAlignment) > 0xFFFFFFFFu) {
            throw SkpackError("no address room for the resources in the executable");
        }
        target = Section{header, 0, static_cast<uint32_t>(AlignUp(end, pe.sectionAlignment)), 0,
                         static_cast<uint32_t>(AlignUp(file.size(), pe.fileAlignment))};
        // Tools that look for the resources by section name find the new ones;
        // the old section stays, unused, under another name.
        for (const Section& section : pe.sections) {
            if (currentRva && section.rva == currentRva) {
                memcpy(file.data() + section.header, ".oldrsrc", 8);
            }
        }
        memcpy(file.data() + header, ".rsrc\0\0\0", 8);
        WriteLittleEndian16(file.data() + (pe.optional - 20 + 2),
                            static_cast<uint32_t>(pe.sections.size() + 1));
        file.resize(target.rawOffset, 0);
    }

    Bytes tree = BuildTree(resources, target.rva);
    if (target.rva + static_cast<uint64_t>(tree.size()) > 0xFFFFFFFFu) {
        throw SkpackError("no address room for the resources in the executable");
    }
    uint32_t rawSize = static_cast<uint32_t>(AlignUp(tree.size(), pe.fileAlignment));
    file.insert(file.end(), tree.begin(), tree.end());
    file.resize(target.rawOffset + static_cast<size_t>(rawSize), 0);

    WriteLittleEndian32(file.data() + target.header + 8, static_cast<uint32_t>(tree.size()));
    WriteLittleEndian32(file.data() + target.header + 12, target.rva);
    WriteLittleEndian32(file.data() + target.header + 16, rawSize);
    WriteLittleEndian32(file.data() + target.header + 20, target.rawOffset);
    WriteLittleEndian32(file.data() + target.header + 36,
                        0x40000040u); // initialised data, readable
    WriteLittleEndian32(file.data() + directoryEntry, target.rva);
    WriteLittleEndian32(file.data() + directoryEntry + 4, static_cast<uint32_t>(tree.size()));
    WriteLittleEndian32(file.data() + pe.optional + 56,
                        static_cast<uint32_t>(AlignUp(
                            target.rva + static_cast<uint64_t>(tree.size()), pe.sectionAlignment)));
    WriteLittleEndian32(file.data() + pe.optional + 64, 0);
    WriteLittleEndian32(file.data() + pe.optional + 64, PeChecksum(file, pe.optional + 64));
    return file;
}

std::vector<FileSpan> PeSectionsNamed(const Bytes& file, const char* name) {
    PeLayout pe = ReadLayout(file);
    char wanted[8] = {};
    size_t length = strlen(name);
    if (length > sizeof wanted) {
        throw SkpackError(std::string("a section name has at most 8 characters: ") + name);
    }
    memcpy(wanted, name, length);
    std::vector<FileSpan> found;
    for (const Section& section : pe.sections) {
        if (memcmp(file.data() + section.header, wanted, sizeof wanted) == 0) {
            found.push_back(FileSpan{section.rawOffset, MappedSize(section)});
        }
    }
    return found;
}

void RefreshPeChecksum(Bytes* file) {
    PeLayout pe = ReadLayout(*file);
    WriteLittleEndian32(file->data() + pe.optional + 64, 0);
    WriteLittleEndian32(file->data() + pe.optional + 64, PeChecksum(*file, pe.optional + 64));
}

PeCertificateTable FindPeCertificateTable(const Bytes& file) {
    PeLayout pe = ReadLayout(file);
    PeCertificateTable table;
    if (pe.directoryCount <= kCertificateTableIndex) {
        return table;
    }
    size_t entry = pe.directories + 8 * kCertificateTableIndex;
    table.offset = Get32(file, entry);
    table.size = Get32(file, entry + 4);
    if (table.offset == 0 && table.size == 0) {
        return table;
    }
    uint64_t end = static_cast<uint64_t>(table.offset) + table.size;
    bool damaged = table.size < kCertificateHeaderSize || end > file.size() ||
                   table.offset < pe.headersSize ||
                   table.offset < pe.sectionTable + kSectionHeaderSize * pe.sections.size();
    // An empty section's offset must stay within the file once the table is cut off.
    for (const Section& section : pe.sections) {
        uint64_t sectionEnd = section.rawOffset + static_cast<uint64_t>(section.rawSize);
        damaged = damaged ||
                  (section.rawSize ? table.offset < sectionEnd && section.rawOffset < end
                                   : section.rawOffset > table.offset && section.rawOffset <= end);
    }
    table.place = damaged ? kTableDamaged : end == file.size() ? kTableAtEnd : kTableNotAtEnd;
    return table;
}

PeCertificateTable RemovePeCertificateTable(Bytes* file) {
    PeCertificateTable table = FindPeCertificateTable(*file);
    if (table.place == kNoTable) {
        return table;
    }
    if (table.place == kTableDamaged) {
        throw SkpackError("the executable's certificate table (offset " +
                          std::to_string(table.offset) + ", " + std::to_string(table.size) +
                          " bytes) does not fit the file of " + std::to_string(file->size()) +
                          " bytes: the executable is damaged");
    }
    PeLayout pe = ReadLayout(*file);
    size_t entry = pe.directories + 8 * kCertificateTableIndex;
    WriteLittleEndian32(file->data() + entry, 0);
    WriteLittleEndian32(file->data() + entry + 4, 0);
    if (table.place == kTableAtEnd) {
        file->resize(table.offset);
    } else {
        std::fill(file->begin() + table.offset, file->begin() + table.offset + table.size, 0);
    }
    RefreshPeChecksum(file);
    return table;
}
