// The resources of a Windows executable (PE32 or PE32+): read them, and write
// an executable whose resource section holds a changed set, natively (no
// resource compiler or linker).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skpack/files.h"

// A resource's type or name: a number, or a text (upper case, as the resource
// compiler stores it).
struct PeResourceKey {
    bool isName = false;
    uint32_t id = 0;
    std::u16string name;
    bool operator==(const PeResourceKey& other) const {
        return isName == other.isName && (isName ? name == other.name : id == other.id);
    }
};

struct PeResource {
    PeResourceKey type;
    PeResourceKey name;
    uint32_t language = 0;
    uint32_t codePage = 0;
    Bytes data;
};

PeResourceKey PeId(uint32_t id);
PeResourceKey PeName(const std::string& name);

bool IsPeFile(const Bytes& file);
// Every resource of the executable; throws SkpackError when it is damaged.
std::vector<PeResource> ReadPeResources(const Bytes& file);
// The executable with its resources replaced by these. The new resource
// directory goes into the last section when that is the resource section with
// nothing after it, otherwise into a new last section; the old bytes stay
// unused. The header's checksum is recomputed.
Bytes WritePeResources(const Bytes& file, const std::vector<PeResource>& resources);

// Where a part of a file lies.
struct FileSpan {
    size_t offset;
    size_t size;
};

// The raw bytes of every section with this name (at most eight characters),
// as far as they are in the file and belong to the section's image.
std::vector<FileSpan> PeSectionsNamed(const Bytes& file, const char* name);
// Makes the header's checksum again, after bytes of the file were changed.
void RefreshPeChecksum(Bytes* file);

// The certificate table (the signature osslsigncode or signtool appends), as
// the header's Security entry (data directory 4) names it. Its offset is a
// file offset, not an address: the table is never loaded.
enum PeTablePlace {
    kNoTable,       // the entry is zero (or the header has no such entry)
    kTableAtEnd,    // after every section, ending the file: where Windows reads it
    kTableNotAtEnd, // after the sections, but other bytes follow it: Windows ignores it
    kTableDamaged   // past the end of the file, among the headers or a section's bytes, or
                    // shorter than a certificate's header
};

struct PeCertificateTable {
    PeTablePlace place = kNoTable;
    uint32_t offset = 0, size = 0; // as the entry says
};

PeCertificateTable FindPeCertificateTable(const Bytes& file);
// The executable without its certificate table: the entry zeroed, the table's
// bytes cut off when they end the file, zeroed where they lie otherwise (what
// follows keeps its place), and the header's checksum made again. Throws
// SkpackError, changing nothing, when the table is damaged. Returns the table
// as it was.
PeCertificateTable RemovePeCertificateTable(Bytes* file);
