#include "control/run_plan.h"

#include <cstring>

#include "apply/backup.h"
#include "control/copy_command_line.h"
#include "core/names.h"
#include "core/paths.h"
#include "format/path_name.h"
#include "platform/platform.h"

namespace {

const char kUnattendedSwitch[] = "/quiet";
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

// The log's path when "/log" names none: the user's temporary folder's
// kRunLogName; empty when there is none.
void DefaultLogPath(char* path) {
    char temp[kPathSize];
    uint32_t length = OsTempPath(temp, sizeof temp);
    if (length == 0 || length >= sizeof temp || !JoinPath(path, kPathSize, temp, kRunLogName)) {
        path[0] = 0;
    }
}

} // namespace

bool IsUnattendedCommandLine(const char* commandLine) {
    char argument[kPathSize];
    while (NextArgument(&commandLine, argument, sizeof argument)) {
        if (IsArgument(argument, kUnattendedSwitch)) {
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
    plan->walked = kWalkAll;
    if (!plan->copy) {
        if (!LogPathOfCommandLine(commandLine, plan->logPath, sizeof plan->logPath)) {
            DefaultLogPath(plan->logPath);
        }
        return;
    }
    // The copy writes no log where the user may write, whatever its command
    // line names, and never walks the user's own folders, whatever it was
    // handed.
    plan->copyBackup = CopyBackupAnswer(commandLine);
    plan->walked = kWalkInstallation;
    for (int id = 0; id < kSectionCount; ++id) {
        if (IsUsersSection(id)) {
            plan->handed.folders[id][0] = 0;
        }
    }
}

bool PlanUsersPass(const FolderSet& folders, RunPlan* plan) {
    plan->walked = kWalkUsers;
    const char* records = folders.folders[kSectionTemplate][0] ? folders.folders[kSectionTemplate]
                                                               : folders.folders[kSectionDict];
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
