#include "core/paths.h"

#include <cstdio>
#include <cstring>

#include "core/file_names.h"
#include "core/limits.h"
#include "format/path_name.h"
#include "platform/platform.h"

bool JoinPath(char* path, size_t size, const char* first, const char* second, const char* third) {
    if (size == 0) {
        return false;
    }
    int length = snprintf(path, size, "%s%s%s", first, second, third);
    if (length < 0 || static_cast<size_t>(length) >= size) {
        path[0] = 0;
        return false;
    }
    return true;
}

bool PathInFolder(char* path, size_t size, const char* folder, const char* name) {
    size_t length = strlen(folder);
    const char* separator = length > 0 && folder[length - 1] == '\\' ? "" : "\\";
    return JoinPath(path, size, folder, separator, name);
}

bool PathCrossesLink(const char* path) {
    char part[kPathSize];
    size_t length = strlen(path);
    if (length >= sizeof part) {
        return true; // not one this updater makes: none of its paths is taken on trust
    }
    memcpy(part, path, length + 1);
    // Given normalized paths, but a "/" missed where a path entered must not
    // hide a folder from the walk.
    UseBackslashes(part);
    // Every "\\" past the first character ends a folder on the way; "C:\\"
    // itself is no link.
    for (size_t i = 1; i <= length; ++i) {
        if (part[i] != '\\' && part[i] != 0) {
            continue;
        }
        char ended = part[i];
        part[i] = 0;
        bool link = !(i == 2 && part[1] == ':') && OsIsLink(part);
        part[i] = ended;
        if (link) {
            return true;
        }
    }
    return false;
}

namespace {

const char kNameRefused[] = "a name the updater does not write";

} // namespace

const char* EntryNameRefusal(const char* name) {
    return IsSafeDestinationName(name) && OsNameFitsCodePage(name) ? nullptr : kNameRefused;
}

bool EntryTarget(const char* folder, const char* name, bool refuseLinks, char* target, size_t size,
                 const char** why) {
    const char* refusal = nullptr;
    if (folder[0] == 0) {
        refusal = "no folder for its section";
    } else if (const char* nameRefused = EntryNameRefusal(name)) {
        refusal = nameRefused;
    } else if (!JoinPath(target, size, folder, "\\", name)) {
        refusal = kNameRefused;
    } else {
        // "Plugins/Old.dll" is the file Old.dll in the folder Plugins, which
        // the link check must see as one.
        UseBackslashes(target);
        if (refuseLinks && PathCrossesLink(target)) {
            refusal = "a link on the way to the file";
        }
    }
    if (refusal && why) {
        *why = refusal;
    }
    return refusal == nullptr;
}
