#include "package/file_list.h"

#include <cstdio>
#include <cstring>

#include "core/file_names.h"
#include "core/names.h"
#include "core/paths.h"
#include "platform/platform.h"

namespace {

// A packed file is one the unpacking wrote into the work folder: a plain name,
// not a path that leads elsewhere (an expansion deletes its source), not a
// device, and not the file list or the descriptor, under any name Windows
// takes for them.
bool IsPackedFileName(const char* name) {
    return name[0] != 0 && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
           strpbrk(name, "\\/:") == nullptr && !MayNameAnotherFile(name) &&
           !SameFileName(name, kFileListName) && !SameFileName(name, kDescriptorName);
}

} // namespace

int ReadEntry(const WorkFiles& work, const char* section, int n, char* destination,
              char* packedPath, size_t packedPathSize) {
    char key[32];
    snprintf(key, sizeof key, "File%dFlag", n);
    int flag = OsProfileInt(section, key, kActionNone, work.fileList);
    if (flag == kActionNone) {
        return kActionNone;
    }
    snprintf(key, sizeof key, "File%dDest", n);
    OsProfileString(section, key, "", destination, kFileListNameSize, work.fileList);
    if (flag != kActionDelete) {
        char packedName[kFileListNameSize];
        snprintf(key, sizeof key, "File%dCAB", n);
        OsProfileString(section, key, "", packedName, sizeof packedName, work.fileList);
        if (!JoinPath(packedPath, packedPathSize, work.folder, packedName) ||
            !IsPackedFileName(packedName)) {
            packedPath[0] = 0;
        }
    }
    return flag;
}
