#include "install/folder_set.h"

#include <cstdio>
#include <cstring>

#include "core/messages.h"
#include "core/names.h"
#include "core/paths.h"
#include "format/path_name.h"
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

// A setting of the application, read from HKEY_LOCAL_MACHINE and then from
// HKEY_CURRENT_USER; empty when both fail. False when a folder it names has no
// ANSI path (kOsErrorNoAnsiName): the other root's is not taken instead.
bool ReadSetting(const char* key, const char* name, char* folder) {
    const OsRegistryRoot roots[] = {kOsLocalMachine, kOsCurrentUser};
    for (OsRegistryRoot root : roots) {
        if (ReadRegistryValue(root, key, name, folder, kRegistryValueSize)) {
            UseBackslashes(folder);
            return true;
        }
        if (OsLastError() == kOsErrorNoAnsiName) {
            folder[0] = 0;
            return false;
        }
    }
    folder[0] = 0;
    return true;
}

// The folders the application's settings give; false when one has no ANSI
// path (every setting is read all the same).
bool ReadSettings(FolderSet* set) {
    bool named = true;
    for (int id = 0; id < kSectionCount; ++id) {
        const SectionInfo& section = kSections[id];
        if (section.base == kFolderSetting &&
            !ReadSetting(section.settingKey, section.settingName, set->folders[id])) {
            named = false;
        }
    }
    return named;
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
        if (OsLastError() == kOsErrorNoAnsiName) {
            return false; // asking would lead to the same folder
        }
    }
    char picked[kPathSize];
    if (!OsOpenFileDialog(picked, sizeof picked, kMainExecutableName)) {
        return false;
    }
    UseBackslashes(picked); // a path, never a command: each "/" of it is a separator
    return CommandFolder(picked, commandFolder, size);
}

// The install folder from the user folder: back from its last character (the
// one before, when the last is a backslash) to the nearest backslash at position
// 1 or later, cut there only when that position is above 3.
void DeriveInstallFolder(char* installFolder) {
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

// The folder of a section that follows from the command folder and the
// install folder made from it.
bool DerivedFolder(const SectionInfo& section, const char* commandFolder, const char* install,
                   char* folder) {
    char name[kRegistryValueSize];
    const char* sub = section.sub;
    if (section.stringId != 0) {
        OsLoadString(OsOwnModule(), section.stringId, name, sizeof name);
        sub = name;
    }
    if (section.base == kFolderCommand) {
        return JoinPath(folder, kRegistryValueSize, commandFolder, sub);
    }
    return sub ? JoinPath(folder, kRegistryValueSize, install, "\\", sub)
               : JoinPath(folder, kRegistryValueSize, install, "");
}

} // namespace

bool MachineCommandFolder(char* commandFolder, size_t size) {
    char command[kRegistryValueSize];
    for (const char* key : kFolderSetCommandKeys) {
        if (ReadRegistryValue(kOsMachineClasses, key, "", command, sizeof command) &&
            CommandFolder(command, commandFolder, size)) {
            return true;
        }
    }
    commandFolder[0] = 0;
    return false;
}

bool IsMachineSettingFolder(int id, const char* folder) {
    if (id < 0 || id >= kSectionCount || !IsUsersSection(id) || folder[0] == 0) {
        return false;
    }
    char machine[kRegistryValueSize];
    if (!ReadRegistryValue(kOsLocalMachine, kSections[id].settingKey, kSections[id].settingName,
                           machine, sizeof machine)) {
        return false;
    }
    UseBackslashes(machine);
    return strcmp(machine, folder) == 0;
}

bool InstallFolderOf(const char* commandFolder, char* installFolder, size_t size) {
    if (IsDriveRoot(commandFolder)) {
        // The user folder rule below would keep "X:\User": the install folder
        // is the drive itself.
        return size > 2 && snprintf(installFolder, size, "%.2s", commandFolder) == 2;
    }
    if (!JoinPath(installFolder, size, commandFolder, "User")) {
        return false;
    }
    DeriveInstallFolder(installFolder);
    return true;
}

bool BuildFolderSet(FolderSet* set) {
    char commandFolder[kRegistryValueSize] = "";
    if (FindCommandFolder(commandFolder, sizeof commandFolder)) {
        return FolderSetOf(commandFolder, set);
    }
    // The settings are read all the same, as when the command is found.
    memset(set, 0, sizeof *set);
    ReadSettings(set);
    return false;
}

namespace {

// Every folder that follows from the command folder (all but the settings').
bool DeriveFolders(const char* commandFolder, FolderSet* set) {
    char* install = set->folders[kSectionCore];
    if (!InstallFolderOf(commandFolder, install, kRegistryValueSize)) {
        return false;
    }
    for (int id = 0; id < kSectionCount; ++id) {
        const SectionInfo& section = kSections[id];
        bool derived = section.base == kFolderCommand || section.base == kFolderInstall;
        // The install folder itself is made above.
        if (set->folders[id] != install && derived &&
            !DerivedFolder(section, commandFolder, install, set->folders[id])) {
            return false;
        }
    }
    return true;
}

} // namespace

bool FolderSetOf(const char* commandFolder, FolderSet* set) {
    memset(set, 0, sizeof *set);
    return ReadSettings(set) && DeriveFolders(commandFolder, set);
}

bool FollowsFromItsInstallFolder(const FolderSet& handed) {
    // The install folder's command folder: the folder with its backslash
    // ("C:" at a drive's root gives "C:\\").
    char commandFolder[kRegistryValueSize];
    FolderSet derived = {};
    if (!JoinPath(commandFolder, sizeof commandFolder, InstallFolder(handed), "\\") ||
        !DeriveFolders(commandFolder, &derived)) {
        return false;
    }
    for (int id = 0; id < kSectionCount; ++id) {
        if (!IsUsersSection(id) && strcmp(derived.folders[id], handed.folders[id]) != 0) {
            return false;
        }
    }
    return true;
}
