// The PE resource reader and writer of skpack embed: any bytes as an
// executable. Reading either gives the resources or refuses the file
// (SkpackError), never a read outside it. When it reads, writing those
// resources back must give an executable that reads back the same resources,
// or refuse; and so must writing a changed set (a DATA resource added), as
// embed does. The certificate table: found or refused; removed, the file
// names none and keeps its resources; its signer's name read without a read
// outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/skpack/pe_resources.h"
#include "tools/skpack/pe_signature.h"

namespace {

bool Same(const std::vector<PeResource>& a, const std::vector<PeResource>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // The writer sorts by type, name and language; compare as sets.
    for (const PeResource& x : a) {
        bool found = false;
        for (const PeResource& y : b) {
            if (x.type == y.type && x.name == y.name && x.language == y.language &&
                x.codePage == y.codePage && x.data == y.data) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

void RoundTrip(const Bytes& file, const std::vector<PeResource>& resources) {
    Bytes written;
    try {
        written = WritePeResources(file, resources);
    } catch (const SkpackError&) {
        return; // refused: a layout the writer does not handle
    }
    std::vector<PeResource> back;
    try {
        back = ReadPeResources(written);
    } catch (const SkpackError&) {
        abort(); // the writer made what the reader refuses
    }
    if (!Same(resources, back)) {
        abort();
    }
}

void CertificateTable(const Bytes& file, const std::vector<PeResource>& resources) {
    PeCertificateTable table;
    try {
        table = FindPeCertificateTable(file);
    } catch (const SkpackError&) {
        return; // its directory entry lies past the file's end: embed refuses it
    }
    std::string name;
    ReadSignerName(CertificateTableBytes(file, table), &name);
    Bytes removed = file;
    try {
        RemovePeCertificateTable(&removed);
    } catch (const SkpackError&) {
        if (table.place != kTableDamaged) {
            abort(); // only a damaged table is refused
        }
        return;
    }
    if (FindPeCertificateTable(removed).place != kNoTable) {
        abort();
    }
    try {
        if (!Same(resources, ReadPeResources(removed))) {
            abort();
        }
    } catch (const SkpackError&) {
        abort(); // the table lies outside every section: its removal loses nothing
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes file(data, data + size);
    std::vector<PeResource> resources;
    try {
        resources = ReadPeResources(file);
    } catch (const SkpackError&) {
        return 0;
    }
    RoundTrip(file, resources);
    CertificateTable(file, resources);
    PeResource added;
    added.type = PeId(10);
    added.name = PeId(1002);
    added.language = 1033;
    added.data = Bytes{'s', 't', 'o', 'r', 'e'};
    resources.push_back(added);
    RoundTrip(file, resources);
    return 0;
}
