#include "apply/folder_files.h"

#include <cstdio>

#include "core/file_names.h"
#include "core/update_state.h"
#include "platform/platform.h"

void DeleteFilesExcept(const char* folder, const char* keep) {
    char pattern[kPathSize + 8];
    snprintf(pattern, sizeof pattern, "%s*.*", folder);
    OsFindData found;
    OsFind find = OsFindFirst(pattern, &found);
    if (find == kOsNoFind) {
        return; // a missing folder has nothing to delete
    }
    do {
        if (!found.isFolder && !SameFileName(found.name, keep)) {
            char path[kPathSize + 260];
            snprintf(path, sizeof path, "%s%s", folder, found.name);
            OsDeleteFile(path);
        }
    } while (OsFindNext(find, &found));
    OsFindClose(find);
}
