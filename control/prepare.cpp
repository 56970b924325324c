#include "control/prepare.h"

#include <cstdio>
#include <cstring>

#include "control/progress.h"
#include "core/messages.h"
#include "core/update_state.h"
#include "install/folder_set.h"
#include "package/unpack_store.h"

namespace {

const char kFileListName[] = "temp1.cab";

bool JoinPath(char* path, size_t size, const char* folder, const char* name) {
    int length = snprintf(path, size, "%s%s", folder, name);
    return length >= 0 && static_cast<size_t>(length) < size;
}

} // namespace

int ResourceToFile(OsResource resource, const char* path) {
    if (!resource) {
        return 1;
    }
    OsLoadedResource loaded = OsLoadResource(g_state.module, resource);
    const void* bytes = loaded ? OsLockResource(loaded) : nullptr;
    if (!bytes) {
        if (loaded) {
            OsFreeResource(loaded);
        }
        return 1;
    }
    uint32_t size = OsSizeofResource(g_state.module, resource);
    int result = 1;
    OsFile file = OsFileCreate(path);
    if (file != kOsNoFile) {
        uint32_t written = 0;
        result = OsFileWrite(file, bytes, size, &written) && written == size ? 0 : 1;
        OsFileClose(file);
    }
    OsFreeResource(loaded);
    return result;
}

int PrepareWorkFolder(char* handed, size_t size) {
    // A copy started for administrator rights was handed its work folder.
    if (!g_state.elevatedCopy) {
        char temp[kPathSize];
        uint32_t length = OsTempPath(temp, sizeof temp);
        if (length == 0 || length >= sizeof temp) {
            return 1;
        }
        if (!JoinPath(g_state.workFolder, sizeof g_state.workFolder, temp, "SKUpdate\\")) {
            return 1;
        }
    }
    OsCreateFolder(g_state.workFolder); // an existing folder is fine

    char path[kPathSize];
    if (!JoinPath(path, sizeof path, g_state.workFolder, "SKUpdate.ini") ||
        ResourceToFile(OsFindDataResource(g_state.module, kDescriptorResource), path) != 0) {
        return 1;
    }
    int fileList = JoinPath(path, sizeof path, g_state.workFolder, kFileListName)
                       ? ResourceToFile(OsFindDataResource(g_state.module, kFileListResource), path)
                       : 1;
    g_state.packedStore = OsFindDataResource(g_state.module, kPackedStoreResource);
    if (fileList != 0) {
        return 1;
    }
    int length = snprintf(handed, size, "%s [%s]", kFileListName, g_state.workFolder);
    return length >= 0 && static_cast<size_t>(length) < size ? 0 : 1;
}

bool SplitHandedText(const char* handed, char* workFolder, size_t size) {
    // The file list's name never holds a "[", while the temporary folder may
    // (a user name like "a[b]"): the folder starts after the first " [".
    const char* open = strstr(handed, " [");
    size_t length = strlen(handed);
    if (!open || length == 0) {
        return false;
    }
    const char* start = open + 2;
    size_t folderLength = static_cast<size_t>(handed + length - 1 - start);
    if (start > handed + length - 1 || folderLength >= size) {
        return false;
    }
    memcpy(workFolder, start, folderLength);
    workFolder[folderLength] = 0;
    return true;
}

bool PrepareRun(OsModule module, const char* handed) {
    g_state.module = module;
    OsInitCommonControls();
    g_state.doneFlag = 0;
    g_state.entryNumber = 0;
    g_state.total = 0;
    OsLoadString(module, kStringProgressFormat, g_state.progressFormat,
                 sizeof g_state.progressFormat);

    if (!BuildFolderSet() || handed[0] == 0 ||
        !SplitHandedText(handed, g_state.workFolder, sizeof g_state.workFolder) ||
        !JoinPath(g_state.fileListPath, sizeof g_state.fileListPath, g_state.workFolder,
                  kFileListName)) {
        ShowStringMessage(kStringCannotInitialize, kOsBoxOk);
        return false;
    }

    // 125, not the store's count: the bar's range is set once from this and
    // stays 0 ... 125 for the whole run.
    g_state.total = 125;
    snprintf(g_state.statusText, sizeof g_state.statusText, "Expanding Files");
    ProgressWindowOpen();

    if (UnpackPackedStore(g_state.workFolder, ProgressShowPosition)) {
        g_state.total =
            static_cast<int16_t>(OsProfileInt("General", "TotalFiles", -1, g_state.fileListPath));
    } else {
        g_state.total = 0;
    }
    if (g_state.total <= 0) {
        ShowStringMessage(kStringNoFiles, kOsBoxOk);
        return false;
    }
    return true;
}
