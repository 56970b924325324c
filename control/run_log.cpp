#include "control/run_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "control/elevation.h"
#include "control/startup.h"
#include "control/undo.h"
#include "control/update_state.h"
#include "core/limits.h"
#include "core/names.h"
#include "core/paths.h"
#include "package/file_list.h"
#include "platform/platform.h"

namespace {

const char kUnattendedSwitch[] = "/quiet";
const char kLogSwitch[] = "/log";

// The run's log file; empty: no log.
char logPath[kPathSize];
bool unattended;
bool undoRun;
RunOutcome outcome = kOutcomeNotPrepared;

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

void AppendLine(const char* text) {
    if (logPath[0] == 0) {
        return;
    }
    OsLocalTime now;
    OsGetLocalTime(&now);
    char line[kPathSize + 2200];
    snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d %s\r\n", now.year, now.month,
             now.day, now.hour, now.minute, now.second, text);
    OsLogAppend(logPath, line);
}

// Every box and dialog, shown or not, with the answer the run took.
void ReportUserInterface(const char* caption, const char* text, bool shown, int answer) {
    const char* answered = answer == kOsAnswerYes ? " [Yes]" : answer == kOsAnswerNo ? " [No]" : "";
    RunLog("%s: %s: %s%s", shown ? "Shown" : "Not shown (unattended)", caption, text, answered);
}

const char* ActionName(int flag) {
    switch (flag) {
    case kActionPatch:
        return "patch";
    case kActionDelete:
        return "delete";
    default:
        return "replace";
    }
}

void ReportEntry(const EntryReport& report, void*) {
    if (!report.failed) {
        RunLog("Entry %d [%s] %s: %s: %s", report.number, report.section, report.name,
               ActionName(report.flag), report.doneBefore ? "done by an earlier run" : "done");
        return;
    }
    // A failure names the file where it is, for the one who looks for it.
    if (report.why) {
        RunLog("Entry %d [%s] %s: %s: failed: %s\\%s: %s", report.number, report.section,
               report.name, ActionName(report.flag), report.folder, report.name, report.why);
        return;
    }
    char text[512];
    OsErrorText(report.error, text, sizeof text);
    RunLog("Entry %d [%s] %s: %s: failed: %s\\%s: error %u: %s", report.number, report.section,
           report.name, ActionName(report.flag), report.folder, report.name,
           static_cast<unsigned>(report.error), text[0] ? text : "(no text)");
}

const EntryLog kEntryLog = {ReportEntry, nullptr};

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
            return true;
        }
    }
    return false;
}

void RunLogStart(const char* commandLine) {
    outcome = kOutcomeNotPrepared;
    logPath[0] = 0;
    unattended = IsUnattendedCommandLine(commandLine);
    undoRun = IsUndoCommandLine(commandLine);
    g_state.silent = unattended || IsSilentCommandLine(commandLine) ? 1 : 0;
    g_state.elevatedCopy = ReadElevatedCopyCommandLine(commandLine, &g_state.folders) ? 1 : 0;
    if (!g_state.elevatedCopy && !LogPathOfCommandLine(commandLine, logPath, sizeof logPath)) {
        char temp[kPathSize];
        uint32_t length = OsTempPath(temp, sizeof temp);
        if (length == 0 || length >= sizeof temp ||
            !JoinPath(logPath, sizeof logPath, temp, kRunLogName)) {
            logPath[0] = 0;
        }
    }
    OsSetUserInterface(unattended, g_state.elevatedCopy ? nullptr : ReportUserInterface);
    if (logPath[0] == 0) {
        return;
    }
    OsLogRotate(logPath, kRunLogLimit);
    RunLog("Start: SkUpdate%s%s; command line: %s", unattended ? ", unattended" : "",
           g_state.silent ? ", silent" : "", commandLine);
}

void RunLog(const char* format, ...) {
    if (logPath[0] == 0) {
        return;
    }
    char text[kPathSize + 2048];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    AppendLine(text);
}

bool IsUnattendedRun() {
    return unattended;
}

bool IsUndoRun() {
    return undoRun;
}

void SetRunOutcome(RunOutcome value) {
    outcome = value;
}

RunOutcome CurrentRunOutcome() {
    return outcome;
}

const EntryLog* RunEntryLog() {
    return g_state.elevatedCopy ? nullptr : &kEntryLog;
}

uint32_t RunLogEnd() {
    uint32_t code = unattended ? static_cast<uint32_t>(outcome) : 0;
    RunLog("End: %s; exit code %u", OutcomeOf(outcome).name, static_cast<unsigned>(code));
    return code;
}

uint32_t CopyStoppedExitCode() {
    return kCopyStoppedMark + static_cast<uint32_t>(outcome);
}

void TakeCopyOutcome(uint32_t exitCode, bool undo) {
    int failed = 0;
    if (ReadCopyExitCode(exitCode, &failed)) {
        outcome = failed != 0 ? kOutcomeFailedEntries : undo ? kOutcomeUndone : kOutcomeUpdated;
        RunLog("The copy with administrator rights ended: exit code 0x%X, %d failed",
               static_cast<unsigned>(exitCode), failed);
        return;
    }
    uint32_t stopped = exitCode - kCopyStoppedMark;
    outcome = exitCode >= kCopyStoppedMark && stopped < static_cast<uint32_t>(kOutcomeCount)
                  ? static_cast<RunOutcome>(stopped)
                  : kOutcomeNotPrepared;
    RunLog("The copy with administrator rights ended: exit code 0x%X, stopped: %s",
           static_cast<unsigned>(exitCode), OutcomeOf(outcome).name);
}
