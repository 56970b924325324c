/*
 * Packs resources into an archive meant to sit at the end of a file, and finds and reads one
 * there. Build writes each resource's bytes back to back, then a directory of 16-byte entries
 * (type, id, offset from the archive's start, size, all 32-bit little-endian), then a trailer:
 * count, directory offset, total archive size in two halves, magic. Parse works back from the
 * file's last bytes, and each returned resource's data points into the caller's buffer.
 */
#include "format/resource_archive.h"

#include <cstring>

#include "format/little_endian.h"

namespace {

const char kMagic[8] = {'S', 'K', 'R', 'S', 'R', 'C', '0', '1'};

// A field of the trailer or the directory, whose room the parser has checked.
uint32_t Get32(const unsigned char* p) {
    uint32_t value = 0;
    ReadLittleEndian32(p, 4, 0, &value);
    return value;
}

} // namespace

bool ParseResourceArchive(const unsigned char* file, size_t size,
                          std::vector<ArchiveResource>* resources, size_t* archiveStart) {
    resources->clear();
    if (size < kResourceTrailerSize) {
        return false;
    }
    const unsigned char* trailer = file + size - kResourceTrailerSize;
    if (memcmp(trailer + 16, kMagic, sizeof kMagic) != 0) {
        return false;
    }
    // Low half at 8, high half at 12; the size includes the trailer itself, as Build's whole does.
    uint64_t archiveSize = static_cast<uint64_t>(Get32(trailer + 8)) |
                           static_cast<uint64_t>(Get32(trailer + 12)) << 32;
    if (archiveSize < kResourceTrailerSize || archiveSize > size) {
        return false;
    }
    const unsigned char* archive = file + (size - archiveSize);
    uint64_t count = Get32(trailer);
    uint64_t directory = Get32(trailer + 4);
    uint64_t trailerOffset = archiveSize - kResourceTrailerSize;
    // The directory must end exactly where the trailer starts: with trailerOffset 100 and
    // directory 68, only count 2 passes. The values are 64-bit, so count * 16 cannot wrap.
    if (directory > trailerOffset || count * 16 != trailerOffset - directory) {
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* entry = archive + directory + 16 * i;
        uint64_t offset = Get32(entry + 8);
        uint64_t length = Get32(entry + 12);
        // The data must lie wholly before the directory; comparing against directory - offset
        // avoids overflowing offset + length.
        if (offset > directory || length > directory - offset) {
            resources->clear();
            return false;
        }
        resources->push_back(ArchiveResource{Get32(entry), Get32(entry + 4), archive + offset,
                                             static_cast<uint32_t>(length)});
    }
    *archiveStart = static_cast<size_t>(size - archiveSize);
    return true;
}

std::vector<unsigned char> BuildResourceArchive(const std::vector<ArchiveResource>& resources) {
    std::vector<unsigned char> archive;
    std::vector<uint32_t> offsets;
    for (const ArchiveResource& resource : resources) {
        offsets.push_back(static_cast<uint32_t>(archive.size()));
        archive.insert(archive.end(), resource.data, resource.data + resource.size);
    }
    uint32_t directory = static_cast<uint32_t>(archive.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        AppendLittleEndian32(&archive, resources[i].type);
        AppendLittleEndian32(&archive, resources[i].id);
        AppendLittleEndian32(&archive, offsets[i]);
        AppendLittleEndian32(&archive, resources[i].size);
    }
    AppendLittleEndian32(&archive, static_cast<uint32_t>(resources.size()));
    AppendLittleEndian32(&archive, directory);
    // The 16 bytes are the two size halves and the magic still to be appended, so whole is the
    // finished archive's length.
    uint64_t whole = archive.size() + 16;
    AppendLittleEndian32(&archive, static_cast<uint32_t>(whole));
    AppendLittleEndian32(&archive, static_cast<uint32_t>(whole >> 32));
    archive.insert(archive.end(), kMagic, kMagic + sizeof kMagic);
    return archive;
}
