// The module's own resources: the resource archive that skpack embed appended
// to this executable (read once, kept for the life of the process).
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "format/resource_archive.h"
#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

std::mutex archiveLock;
bool archiveRead = false;
std::vector<unsigned char> archiveBytes;
std::vector<ArchiveResource> archiveResources;

bool ReadFileTail(const std::string& path, std::vector<unsigned char>* archive) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    bool ok = !ferror(file);
    fclose(file);
    *archive = std::move(bytes);
    return ok;
}

void LoadArchiveOf(const std::string& path) {
    std::vector<unsigned char> file;
    std::vector<ArchiveResource> found;
    size_t start = 0;
    archiveBytes.clear();
    archiveResources.clear();
    archiveRead = true;
    if (!ReadFileTail(path, &file) ||
        !ParseResourceArchive(file.data(), file.size(), &found, &start)) {
        return;
    }
    // Keep only the archive; the resources then point into the kept copy.
    archiveBytes.assign(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
    for (ArchiveResource resource : found) {
        resource.data = archiveBytes.data() + (resource.data - (file.data() + start));
        archiveResources.push_back(resource);
    }
}

const std::vector<ArchiveResource>& Resources() {
    std::lock_guard<std::mutex> guard(archiveLock);
    if (!archiveRead) {
        LoadArchiveOf("/proc/self/exe");
    }
    return archiveResources;
}

} // namespace

void HostUseResourcesOf(const std::string& hostPath) {
    std::lock_guard<std::mutex> guard(archiveLock);
    LoadArchiveOf(hostPath);
}

OsResource OsFindDataResource(OsModule, int id) {
    const std::vector<ArchiveResource>& resources = Resources();
    for (size_t i = 0; i < resources.size(); ++i) {
        if (resources[i].type == kResourceTypeData &&
            resources[i].id == static_cast<uint32_t>(id)) {
            return static_cast<OsResource>(i + 1);
        }
    }
    HostSetError(1814); // ERROR_RESOURCE_NAME_NOT_FOUND
    return 0;
}

uint32_t OsSizeofResource(OsModule, OsResource resource) {
    const std::vector<ArchiveResource>& resources = Resources();
    if (resource <= 0 || static_cast<size_t>(resource) > resources.size()) {
        return 0;
    }
    return resources[static_cast<size_t>(resource) - 1].size;
}

OsLoadedResource OsLoadResource(OsModule, OsResource resource) {
    const std::vector<ArchiveResource>& resources = Resources();
    if (resource <= 0 || static_cast<size_t>(resource) > resources.size()) {
        return 0;
    }
    return resource;
}

const void* OsLockResource(OsLoadedResource loaded) {
    const std::vector<ArchiveResource>& resources = Resources();
    if (loaded <= 0 || static_cast<size_t>(loaded) > resources.size()) {
        return nullptr;
    }
    // An empty resource still has an address, as on Windows.
    static const unsigned char kEmpty = 0;
    const ArchiveResource& resource = resources[static_cast<size_t>(loaded) - 1];
    return resource.size ? resource.data : &kEmpty;
}

void OsFreeResource(OsLoadedResource) {}
