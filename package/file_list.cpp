#include "package/file_list.h"

#include <cstdio>
#include <cstring>

#include "core/file_names.h"
#include "core/update_state.h"
#include "platform/platform.h"

namespace {

// A packed file is one the unpacking wrote into the work folder: a plain name,
// not a path that leads elsewhere (an expansion deletes its source), and not
// the file list or the descriptor, under any name Windows takes for them.
bool IsPackedFileName(const char* name) {
    return name[0] != 0 && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
           strpbrk(name, "\\/:") == nullptr && !MayNameAnotherFile(name) &&
           !SameFileName(name, "temp1.cab") && !SameFileName(name, "SKUpdate.ini");
}

} // namespace

int ReadEntry(const char* section, int n, char* destination, char* packedPath,
              size_t packedPathSize) {
    char key[32];
    snprintf(key, sizeof key, "File%dFlag", n);
    int flag = OsProfileInt(section, key, 0, g_state.fileListPath);
    if (flag == 0) {
        return 0;
    }
    snprintf(key, sizeof key, "File%dDest", n);
    OsProfileString(section, key, "", destination, kFileListNameSize, g_state.fileListPath);
    if (flag != 3) {
        char packedName[kFileListNameSize];
        snprintf(key, sizeof key, "File%dCAB", n);
        OsProfileString(section, key, "", packedName, sizeof packedName, g_state.fileListPath);
        int length = snprintf(packedPath, packedPathSize, "%s%s", g_state.workFolder, packedName);
        if (length < 0 || static_cast<size_t>(length) >= packedPathSize ||
            !IsPackedFileName(packedName)) {
            packedPath[0] = 0;
        }
    }
    return flag;
}
