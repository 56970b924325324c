#include "install/folder_set.h"

#include <cstdio>
#include <cstring>

#include "core/messages.h"
#include "core/update_state.h"
#include "install/command_folder.h"
#include "install/registry_value.h"
#include "platform/platform.h"

namespace {

// The registered shell command keys under HKEY_CLASSES_ROOT, first to last (the
// middle one is not the start-up check's).
const char* const kFolderSetCommandKeys[3] = {
    "Applications\\sketra9.exe\\shell\\open\\command",
    ".SKX\\shell\\open\\command",
    "Sketra.Drawing.9\\shell\\open\\command",
};

const char kTemplateKey[] = "Software\\Orvane\\Sketra 8\\Template";
const char kDictionaryKey[] = "Software\\Orvane\\Sketra 8\\Dictionaries";

// Joins the parts into folder; false when it does not fit.
bool Join(char* folder, const char* first, const char* second, const char* third = "") {
    int length = snprintf(folder, kRegistryValueSize, "%s%s%s", first, second, third);
    return length >= 0 && length < kRegistryValueSize;
}

// A setting of the application, read from HKEY_LOCAL_MACHINE and then from
// HKEY_CURRENT_USER; empty when both fail.
void ReadSetting(const char* key, const char* name, char* folder) {
    if (!ReadRegistryValue(kOsLocalMachine, key, name, folder, kRegistryValueSize) &&
        !ReadRegistryValue(kOsCurrentUser, key, name, folder, kRegistryValueSize)) {
        folder[0] = 0;
    }
}

// The folder that holds the main executable, with its trailing backslash: from
// the registered command, or from the file the user picks. A command with no
// backslash names no folder: it counts as no registered command, so the next
// key is read and at last the user asked, as at start-up.
bool FindCommandFolder(char* commandFolder, size_t size) {
    char command[kRegistryValueSize];
    for (const char* key : kFolderSetCommandKeys) {
        if (ReadRegistryValue(kOsClassesRoot, key, "", command, sizeof command) &&
            CommandFolder(command, commandFolder, size)) {
            return true;
        }
    }
    char picked[kPathSize];
    return OsOpenFileDialog(picked, sizeof picked, "Sketra9.exe") &&
           CommandFolder(picked, commandFolder, size);
}

// The install folder from the user folder: back from its last character (the
// one before, when the last is a backslash) to the nearest backslash at position
// 1 or later, cut there only when that position is above 3.
void DeriveInstallFolder(const char* userFolder, char* installFolder) {
    snprintf(installFolder, kRegistryValueSize, "%s", userFolder);
    int position = static_cast<int>(strlen(installFolder)) - 1;
    if (position > 0 && installFolder[position] == '\\') {
        --position;
    }
    while (position >= 1 && installFolder[position] != '\\') {
        --position;
    }
    if (position > 3) {
        installFolder[position] = 0;
    }
}

bool IsDriveRoot(const char* folder) {
    return strlen(folder) == 3 && folder[1] == ':' && folder[2] == '\\';
}

} // namespace

bool BuildFolderSet() {
    char commandFolder[kRegistryValueSize] = "";
    bool found = FindCommandFolder(commandFolder, sizeof commandFolder);
    if (found) {
        found = Join(g_state.toolsFolder, commandFolder, "Sketra Tools") &&
                Join(g_state.userFolder, commandFolder, "User") &&
                Join(g_state.filtersFolder, commandFolder, "Sketra Filters");
    }
    if (!found) {
        g_state.toolsFolder[0] = g_state.userFolder[0] = g_state.filtersFolder[0] = 0;
    }
    ReadSetting(kTemplateKey, "Tpl_Dir", g_state.templateFolder);
    ReadSetting(kDictionaryKey, "Dict_Dir", g_state.dictionaryFolder);
    g_state.helpFolder[0] = 0;
    if (g_state.userFolder[0] == 0) {
        return false;
    }

    DeriveInstallFolder(g_state.userFolder, g_state.installFolder);
    if (IsDriveRoot(commandFolder)) {
        // An installation at a drive's root: the rule above keeps "X:\User";
        // the install folder is the drive itself, so "X:" + "\" + name is right.
        snprintf(g_state.installFolder, kRegistryValueSize, "%.2s", commandFolder);
    }

    char name[kRegistryValueSize];
    OsLoadString(g_state.module, kStringExtras, name, sizeof name);
    bool fits = Join(g_state.extrasFolder, g_state.installFolder, "\\", name);
    OsLoadString(g_state.module, kStringColorInks, name, sizeof name);
    fits = fits && Join(g_state.colorInksFolder, g_state.installFolder, "\\", name);
    OsLoadString(g_state.module, kStringTutorial, name, sizeof name);
    fits = fits && Join(g_state.tutorialFolder, g_state.installFolder, "\\", name);
    OsLoadString(g_state.module, kStringWizards, name, sizeof name);
    fits = fits && Join(g_state.wizardsFolder, g_state.installFolder, "\\", name);
    // "VEZireda" (the section is "VeZireda"): both as shipped; folder names ignore case.
    fits = fits && Join(g_state.serverFolder, g_state.installFolder, "\\", "VEZireda");
    fits = fits && Join(g_state.dataFolder, g_state.installFolder, "\\DATA");
    return fits;
}
