/*
 * Packs the given DATA resources into a resource archive and writes it to resources.bin in the
 * prefix, after a short lead-in that is not part of the archive. It then points the host layer at
 * that file. The entries point into the map's strings, which stay alive throughout the call.
 */
#include "tests/support/resources.h"

#include <vector>

#include "format/resource_archive.h"
#include "platform/host/host.h"

void UseDataResources(const TestPrefix& prefix, const std::map<int, std::string>& resources) {
    std::vector<ArchiveResource> entries;
    for (const auto& [id, bytes] : resources) {
        entries.push_back(ArchiveResource{kResourceTypeData, static_cast<uint32_t>(id),
                                          reinterpret_cast<const unsigned char*>(bytes.data()),
                                          static_cast<uint32_t>(bytes.size())});
    }
    std::vector<unsigned char> archive = BuildResourceArchive(entries);
    prefix.Write("resources.bin", "ELF stub bytes" + std::string(archive.begin(), archive.end()));
    HostUseResourcesOf(prefix.Host("resources.bin"));
}
