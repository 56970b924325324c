// The module's own resources from its resource section.
#include <windows.h>

#include "platform/platform.h"

OsResource OsFindDataResource(OsModule module, int id) {
    // Looks up a resource of type "DATA" by its numeric id. The result is null when the module has
    // none.
    return reinterpret_cast<OsResource>(
        FindResourceA(reinterpret_cast<HMODULE>(module), MAKEINTRESOURCEA(id), "DATA"));
}

uint32_t OsSizeofResource(OsModule module, OsResource resource) {
    // The result is 0 when the size cannot be read.
    return SizeofResource(reinterpret_cast<HMODULE>(module), reinterpret_cast<HRSRC>(resource));
}

OsLoadedResource OsLoadResource(OsModule module, OsResource resource) {
    return reinterpret_cast<OsLoadedResource>(
        LoadResource(reinterpret_cast<HMODULE>(module), reinterpret_cast<HRSRC>(resource)));
}

// The pointer reaches into the module's image and stays valid while the module is loaded.
const void* OsLockResource(OsLoadedResource loaded) {
    return LockResource(reinterpret_cast<HGLOBAL>(loaded));
}

void OsFreeResource(OsLoadedResource loaded) {
    FreeResource(reinterpret_cast<HGLOBAL>(loaded));
}
