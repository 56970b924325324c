#include "apply/folder_files.h"

#include "core/file_names.h"
#include "core/limits.h"
#include "core/paths.h"
#include "core/waiting_files.h"
#include "platform/platform.h"

void DeleteFilesExcept(const char* folder, const char* keep, const char* alsoKeep,
                       FileWaits* waits) {
    // A folder that is a link is not the one the run made: its files are
    // another folder's.
    if (OsIsLink(folder)) {
        return;
    }
    char pattern[kPathSize + 8];
    if (!JoinPath(pattern, sizeof pattern, folder, "*.*")) {
        return; // a cut pattern would list another folder
    }
    OsFindData found;
    OsFind find = OsFindFirst(pattern, &found);
    if (find == kOsNoFind) {
        return; // a missing folder has nothing to delete
    }
    do {
        // A link in the folder stays too, though deleting it would remove only
        // the link on Windows. The run never makes one, so it is not the run's
        // to delete; and a delete is never sent through a name that leads
        // elsewhere, where systems differ: Wine 8 deletes the file a Unix link
        // leads to, not the link (measured).
        if (!found.isFolder && !found.isLink && !SameFileName(found.name, keep) &&
            !(alsoKeep && SameFileName(found.name, alsoKeep))) {
            char path[kPathSize + 260];
            if (JoinPath(path, sizeof path, folder, found.name)) {
                if (waits) {
                    DeleteFileWaiting(waits, path);
                } else {
                    OsDeleteFile(path);
                }
            }
        }
    } while (OsFindNext(find, &found));
    OsFindClose(find);
}
