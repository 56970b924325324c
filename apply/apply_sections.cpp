#include "apply/apply_sections.h"

#include <cstdint>
#include <cstdio>

#include "apply/backup.h"
#include "apply/patch.h"
#include "core/file_names.h"
#include "core/update_state.h"
#include "package/expand_file.h"
#include "package/file_list.h"
#include "platform/platform.h"

namespace {

const int kActionPatch = 1;
const int kActionReplace = 2;
const int kActionDelete = 3;
const int kActionReplaceToo = 4;

// The entry number is 16-bit: no entry past this one can be numbered.
const int kLastEntryNumber = INT16_MAX;

struct Section {
    const char* name;
    const char* folder;
    bool alwaysWalked; // "Core" and "Tools"; the others only when their folder is known
};

// Makes "<base><suffix>" in path; false when it does not fit.
bool WithSuffix(char* path, size_t size, const char* base, const char* suffix) {
    int length = snprintf(path, size, "%s%s", base, suffix);
    return length >= 0 && static_cast<size_t>(length) < size;
}

void BackUp(const char* target, const char* name) {
    if (g_state.backupOn) {
        BackupFile(target, name);
    }
}

// The expanded file replaces the target in one rename, so the target is either
// its old or its new version whatever fails.
void Replace(const char* target, const char* name, const char* packed) {
    BackUp(target, name);
    char temporary[kPathSize];
    if (!WithSuffix(temporary, sizeof temporary, target, "Temp")) {
        return;
    }
    if (ExpandFile(packed, temporary) == kExpandDone) {
        OsSetNormalAttributes(target);
        if (OsReplaceFile(temporary, target)) {
            return;
        }
    }
    OsDeleteFile(temporary);
}

void Delete(const char* target, const char* name) {
    BackUp(target, name);
    OsSetNormalAttributes(target);
    OsDeleteFile(target);
}

void Patch(const char* target, const char* name, const char* packed) {
    char patchFile[kPathSize], rebuilt[kPathSize];
    if (!WithSuffix(patchFile, sizeof patchFile, packed, "_") ||
        !WithSuffix(rebuilt, sizeof rebuilt, target, "Temp")) {
        return;
    }
    if (ExpandFile(packed, patchFile) != kExpandDone) {
        return;
    }
    BackUp(target, name);
    if (ApplyPatch(patchFile, target, rebuilt) != 0) {
        OsDeleteFile(rebuilt); // no half-built file is left beside the target
        return;
    }
    OsSetNormalAttributes(target);
    if (!OsReplaceFile(rebuilt, target)) {
        OsDeleteFile(rebuilt);
    }
    OsDeleteFile(patchFile);
}

void ApplyEntry(int flag, const char* folder, const char* name, const char* packed) {
    if (flag != kActionPatch && flag != kActionReplace && flag != kActionDelete &&
        flag != kActionReplaceToo) {
        return;
    }
    char target[kPathSize];
    if (!IsSafeDestinationName(name) || snprintf(target, sizeof target, "%s\\%s", folder, name) >=
                                            static_cast<int>(sizeof target)) {
        return;
    }
    if (flag == kActionPatch) {
        Patch(target, name, packed);
    } else if (flag == kActionDelete) {
        Delete(target, name);
    } else {
        Replace(target, name, packed);
    }
}

} // namespace

int ApplySections() {
    const Section sections[] = {
        {"Core", g_state.installFolder, true},
        {"Tools", g_state.toolsFolder, true},
        {"User", g_state.userFolder, false},
        {"Template", g_state.templateFolder, false},
        {"Help", g_state.helpFolder, false},
        {"Filters", g_state.filtersFolder, false},
        {"Dict", g_state.dictionaryFolder, false},
        {"Extras", g_state.extrasFolder, false},
        {"Color Inks", g_state.colorInksFolder, false},
        {"VeZireda", g_state.serverFolder, false}, // as shipped (the folder: "VEZireda")
        {"Data", g_state.dataFolder, false},
        {"Tutorial", g_state.tutorialFolder, false},
        {"Wizards", g_state.wizardsFolder, false},
    };
    g_state.entryNumber = 1;
    for (const Section& section : sections) {
        if (section.folder == g_state.dataFolder) {
            OsCreateFolder(g_state.dataFolder); // even when the section has no entries
        }
        int remaining = OsProfileInt(section.name, "NumFiles", 0, g_state.fileListPath);
        if (remaining < 0) {
            remaining = 0;
        }
        int left = kLastEntryNumber - g_state.entryNumber;
        if (!section.alwaysWalked && section.folder[0] == 0) {
            // Not walked; its entries keep their numbers all the same, so the
            // sections after it read their own.
            g_state.entryNumber =
                static_cast<int16_t>(g_state.entryNumber + (remaining < left ? remaining : left));
            continue;
        }
        char destination[kFileListNameSize] = "";
        char packed[kPathSize] = "";
        for (; remaining > 0 && g_state.entryNumber < kLastEntryNumber; --remaining) {
            int flag =
                ReadEntry(section.name, g_state.entryNumber, destination, packed, sizeof packed);
            ++g_state.entryNumber;
            ApplyEntry(flag, section.folder, destination, packed);
        }
    }
    return 0;
}
