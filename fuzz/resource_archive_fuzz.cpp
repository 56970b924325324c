// The resource archive parser: any bytes as an executable with an archive at
// its end. Never a read outside them, every resource found lies inside the
// archive, and the resources found, built into an archive again, parse back
// the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/resource_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so ASan sees any read past the end.
    std::vector<unsigned char> file(data, data + size);
    std::vector<ArchiveResource> resources;
    size_t start = 0;
    if (!ParseResourceArchive(file.data(), file.size(), &resources, &start)) {
        return 0;
    }
    const unsigned char* end = file.data() + file.size();
    if (start > file.size()) {
        abort();
    }
    for (const ArchiveResource& resource : resources) {
        if (resource.data < file.data() + start || resource.data > end ||
            resource.size > static_cast<size_t>(end - resource.data)) {
            abort();
        }
    }
    std::vector<unsigned char> again = BuildResourceArchive(resources);
    std::vector<ArchiveResource> reparsed;
    size_t againStart = 1;
    if (!ParseResourceArchive(again.data(), again.size(), &reparsed, &againStart) ||
        againStart != 0 || reparsed.size() != resources.size()) {
        abort();
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        const ArchiveResource& a = resources[i];
        const ArchiveResource& b = reparsed[i];
        if (a.type != b.type || a.id != b.id || a.size != b.size ||
            (a.size && memcmp(a.data, b.data, a.size) != 0)) {
            abort();
        }
    }
    return 0;
}
