#include "control/run_plan.h"

#include <cstdio>
#include <cstring>

#include "apply/backup.h"
#include "apply/file_list_walk.h"
#include "control/copy_command_line.h"
#include "core/names.h"
#include "core/paths.h"
#include "format/path_name.h"
#include "install/folder_set.h"
#include "platform/platform.h"

namespace {

// "/quiet", then the quiet switches of other installers, which a deployment
// tool sends out of habit: each is taken as "/quiet".
const char* const kUnattendedSwitches[] = {
    "/quiet", "/S", "/SILENT", "/VERYSILENT", "/SUPPRESSMSGBOXES", "/qn", "/q", "--quiet", "-quiet",
};
const char kLogSwitch[] = "/log";
const char kUndoSwitch[] = "-undo";

bool SameLetters(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// The next argument of the command line, split as Windows programs split
// theirs (blanks apart, quotes taken off), into argument (size bytes; longer
// ones are cut); false at the end.
bool NextArgument(const char** cursor, char* argument, size_t size) {
    const char* p = *cursor;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p == 0) {
        return false;
    }
    size_t length = 0;
    bool quoted = false;
    for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (length + 1 < size) {
            argument[length++] = *p;
        }
    }
    argument[length] = 0;
    *cursor = p;
    return true;
}

bool IsArgument(const char* argument, const char* name) {
    size_t length = strlen(name);
    return strlen(argument) == length && SameLetters(argument, name, length);
}

// A users' folder a process with administrator rights walks: the machine's
// own setting names it (a user's setting may name any folder, System32 too)
// and only administrators can change it.
bool IsAdministratorsUsersFolder(int id, const char* folder) {
    return IsMachineSettingFolder(id, folder) && OsFolderIsProtected(folder);
}

bool IsUnattendedSwitch(const char* argument) {
    for (const char* name : kUnattendedSwitches) {
        if (IsArgument(argument, name)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool DefaultLogPath(char* path) {
    char temp[kPathSize];
    uint32_t length = OsTempPath(temp, sizeof temp);
    if (length == 0 || length >= sizeof temp || !JoinPath(path, kPathSize, temp, kRunLogName)) {
        path[0] = 0;
        return false;
    }
    return true;
}

bool IsUnattendedCommandLine(const char* commandLine) {
    char argument[kPathSize];
    while (NextArgument(&commandLine, argument, sizeof argument)) {
        if (IsUnattendedSwitch(argument)) {
            return true;
        }
    }
    return false;
}

bool FirstUnknownArgument(const char* commandLine, char* unknown, size_t size) {
    char argument[kPathSize];
    size_t logLength = sizeof kLogSwitch - 1;
    size_t markerLength = strlen(kElevatedCopyMarker);
    while (NextArgument(&commandLine, argument, sizeof argument)) {
        if (IsArgument(argument, kLogSwitch)) {
            NextArgument(&commandLine, argument, sizeof argument); // its path
            continue;
        }
        // "-s", "-S" and "-undo" are read anywhere in an argument.
        bool known = argument[0] == 0 || IsUnattendedSwitch(argument) ||
                     strstr(argument, "-s") != nullptr || strstr(argument, "-S") != nullptr ||
                     strstr(argument, kUndoSwitch) != nullptr ||
                     (SameLetters(argument, kLogSwitch, logLength) && argument[logLength] == '=') ||
                     strcmp(argument, kCopyBackupWord) == 0 ||
                     strncmp(argument, kElevatedCopyMarker, markerLength) == 0;
        if (!known) {
            if (size > 0) {
                snprintf(unknown, size, "%s", argument);
            }
            return true;
        }
    }
    return false;
}

bool LogPathOfCommandLine(const char* commandLine, char* path, size_t size) {
    char argument[kPathSize];
    size_t length = sizeof kLogSwitch - 1;
    while (NextArgument(&commandLine, argument, sizeof argument)) {
        const char* value = nullptr;
        if (IsArgument(argument, kLogSwitch)) {
            if (!NextArgument(&commandLine, argument, sizeof argument)) {
                return false;
            }
            value = argument;
        } else if (SameLetters(argument, kLogSwitch, length) && argument[length] == '=') {
            value = argument + length + 1;
        }
        if (value) {
            size_t valueLength = strlen(value);
            if (valueLength == 0 || valueLength >= size) {
                return false;
            }
            memcpy(path, value, valueLength + 1);
            UseBackslashes(path);
            return true;
        }
    }
    return false;
}

bool IsSilentCommandLine(const char* commandLine) {
    return strstr(commandLine, "-s") != nullptr || strstr(commandLine, "-S") != nullptr;
}

void ReadRunPlan(const char* commandLine, RunPlan* plan) {
    memset(plan, 0, sizeof *plan);
    plan->commandLine = commandLine;
    plan->mode = strstr(commandLine, kUndoSwitch) ? kRunUndo : kRunUpdate;
    plan->unattended = IsUnattendedCommandLine(commandLine);
    plan->silent = plan->unattended || IsSilentCommandLine(commandLine);
    plan->copy = ReadElevatedCopyCommandLine(commandLine, &plan->handed);
    FirstUnknownArgument(commandLine, plan->unknownArgument, sizeof plan->unknownArgument);
    plan->administrator = plan->copy || OsIsElevated();
    // Until the installation is proven (startup.h), a process with
    // administrator rights walks none of the users' sections.
    plan->walked = plan->administrator ? kWalkInstallation : kWalkAll;
    if (!plan->copy) {
        // The administrator's own "/log" is written where it says; the
        // default one, in a temporary folder users may write, is not.
        plan->logNamed = LogPathOfCommandLine(commandLine, plan->logPath, sizeof plan->logPath);
        if (!plan->logNamed && !plan->administrator) {
            DefaultLogPath(plan->logPath);
        }
        return;
    }
    // The copy writes no log where the user may write, whatever its command
    // line names.
    plan->copyBackup = CopyBackupAnswer(commandLine);
}

bool PlanUsersPass(const FolderSet& folders, RunPlan* plan) {
    plan->walked = 0;
    const char* records = "";
    for (int id = 0; id < kSectionCount; ++id) {
        const char* folder = folders.folders[id];
        if (!IsUsersSection(id) || folder[0] == 0 || IsAdministratorsUsersFolder(id, folder)) {
            continue;
        }
        plan->walked |= 1u << id;
        // The template folder comes first in the walk, then the dictionary
        // folder.
        records = records[0] ? records : folder;
    }
    plan->usersRecords[0] = plan->usersBackup[0] = 0;
    if (records[0] == 0) {
        return true;
    }
    size_t length = strlen(records);
    if (length >= sizeof plan->usersRecords) {
        return false;
    }
    memcpy(plan->usersRecords, records, length + 1);
    return BackupFolderOf(plan->usersRecords, plan->usersBackup, sizeof plan->usersBackup);
}

bool PlanAdministratorsSections(const FolderSet& folders, RunPlan* plan, char* refused,
                                size_t size) {
    for (int id = 0; id < kSectionCount; ++id) {
        const char* folder = folders.folders[id];
        if (!IsUsersSection(id) || folder[0] == 0) {
            continue;
        }
        if (IsAdministratorsUsersFolder(id, folder)) {
            plan->walked |= 1u << id;
        } else if (plan->copy) {
            size_t length = strlen(folder);
            length = length < size ? length : size - 1;
            memcpy(refused, folder, length);
            refused[length] = 0;
            return false;
        }
    }
    return true;
}

void CopysFolderSet(const FolderSet& folders, const RunPlan& plan, FolderSet* handed) {
    *handed = folders;
    for (int id = 0; id < kSectionCount; ++id) {
        if (IsUsersSection(id) && WalksSection(plan.walked, id)) {
            handed->folders[id][0] = 0;
        }
    }
}
