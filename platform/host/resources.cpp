// The module's own resources: the resource archive that skpack embed appended
// to this executable. The file is mapped, not read, as Windows maps an image's
// resource section: a resource's pages come in when they are touched, and an
// update's packed files are never copied into the process's memory first.
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "format/resource_archive.h"
#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

std::mutex archiveLock;
bool archiveRead = false;
void* mapping = nullptr; // the whole file, kept for the life of the process
size_t mappingSize = 0;
std::vector<ArchiveResource> archiveResources;

void Unmap() {
    if (mapping) {
        munmap(mapping, mappingSize);
    }
    mapping = nullptr;
    mappingSize = 0;
}

// Maps the whole file read-only; false when it cannot be opened or is empty.
bool MapFile(const std::string& path) {
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    struct stat status;
    bool ok = fstat(file, &status) == 0 && status.st_size > 0;
    if (ok) {
        void* at =
            mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, file, 0);
        ok = at != MAP_FAILED;
        if (ok) {
            mapping = at;
            mappingSize = static_cast<size_t>(status.st_size);
        }
    }
    close(file);
    return ok;
}

void LoadArchiveOf(const std::string& path) {
    std::vector<ArchiveResource> found;
    size_t start = 0;
    Unmap();
    archiveResources.clear();
    archiveRead = true;
    if (!MapFile(path)) {
        return;
    }
    if (!ParseResourceArchive(static_cast<const unsigned char*>(mapping), mappingSize, &found,
                              &start)) {
        Unmap();
        return;
    }
    archiveResources = found;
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
