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

// The local time as each line begins with it: "YYYY-MM-DD HH:MM:SS".
const size_t kTimeLength = 19;

void FormatNow(char* text, size_t size) {
    OsLocalTime now;
    OsGetLocalTime(&now);
    unsigned parts[] = {
        static_cast<unsigned>(now.year) % 10000, static_cast<unsigned>(now.month) % 100,
        static_cast<unsigned>(now.day) % 100,    static_cast<unsigned>(now.hour) % 100,
        static_cast<unsigned>(now.minute) % 100, static_cast<unsigned>(now.second) % 100};
    snprintf(text, size, "%04u-%02u-%02u %02u:%02u:%02u", parts[0], parts[1], parts[2], parts[3],
             parts[4], parts[5]);
}

void AppendLine(const char* text) {
    if (logPath[0] == 0) {
        return;
    }
    char now[32];
    FormatNow(now, sizeof now);
    char line[kPathSize + 2200];
    snprintf(line, sizeof line, "%s %s\r\n", now, text);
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

// The run's first failed entry, for the message at its end.
struct FirstFailure {
    bool known;
    char path[kPathSize];
    uint32_t error;
    const char* why; // a static text, or null
};
FirstFailure firstFailure;

void NoteFirstFailure(const EntryReport& report) {
    if (firstFailure.known) {
        return;
    }
    firstFailure.known = true;
    snprintf(firstFailure.path, sizeof firstFailure.path, "%s\\%s", report.folder, report.name);
    firstFailure.error = report.error;
    firstFailure.why = report.why;
}

void ReportEntry(const EntryReport& report, void*) {
    if (report.failed) {
        NoteFirstFailure(report);
    }
    if (!report.failed) {
        RunLog("Entry %d [%s] %s: %s: %s", report.number, report.section, report.name,
               ActionName(report.flag),
               report.doneBefore     ? "done by an earlier run"
               : report.alreadyThere ? "done: the file held its result already"
                                     : "done");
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
    // The copy reports too: its lines go nowhere until it has its log.
    OsSetUserInterface(unattended, ReportUserInterface);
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

bool FirstFailedEntry(const char** path, uint32_t* error, const char** why) {
    *path = firstFailure.path;
    *error = firstFailure.error;
    *why = firstFailure.why;
    return firstFailure.known;
}

const EntryLog* RunEntryLog() {
    return &kEntryLog;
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

void RunLogCopyStart(const char* backupFolder) {
    if (!g_state.elevatedCopy || logPath[0] != 0) {
        return;
    }
    char path[kPathSize];
    if (!JoinPath(path, sizeof path, backupFolder, kCopyLogName)) {
        return;
    }
    OsCreateFolder(backupFolder);
    // The folder is proven; these are the second line. A delete through a
    // link may reach the file it leads to (platform.h), so a link stays, and
    // with it there is no log.
    if (PathCrossesLink(backupFolder) || OsIsLink(path)) {
        return;
    }
    if (!OsDeleteFile(path) && OsGetAttributes(path) != kOsNoAttributes) {
        return; // an earlier run's lines would pass for this one's
    }
    memcpy(logPath, path, sizeof path);
    RunLog("Start: the copy with administrator rights%s", unattended ? ", unattended" : "");
}

void RunLogCopyEnd(uint32_t exitCode) {
    RunLog("End: %s; exit code 0x%X", OutcomeOf(outcome).name, static_cast<unsigned>(exitCode));
}

void MarkCopyLogStart(CopyLogStart* start) {
    FormatNow(start->time, sizeof start->time);
}

void RelayCopyLog(const char* backupFolder, const CopyLogStart& start) {
    char path[kPathSize];
    OsFile file =
        JoinPath(path, sizeof path, backupFolder, kCopyLogName) ? OsFileOpenRead(path) : kOsNoFile;
    if (file == kOsNoFile) {
        RunLog("The copy with administrator rights left no log");
        return;
    }
    static char text[kCopyLogLimit + 1];
    uint32_t length = 0, got = 0;
    while (length < kCopyLogLimit &&
           OsFileRead(file, text + length, kCopyLogLimit - length, &got) && got > 0) {
        length += got;
    }
    bool cut = OsFileRead(file, text + length, 1, &got) && got > 0;
    OsFileClose(file);
    text[length] = 0;
    // Its first line's time is this run's copy's, or the log is an older one.
    if (length < kTimeLength || memcmp(text, start.time, kTimeLength) < 0) {
        RunLog("The copy with administrator rights left no log of this run");
        return;
    }
    for (uint32_t at = 0; at < length;) {
        uint32_t end = at;
        while (end < length && text[end] != '\n') {
            ++end;
        }
        uint32_t next = end + 1;
        if (end > at && text[end - 1] == '\r') {
            --end;
        }
        // Every byte a terminal or an editor would act on is shown as "?".
        for (uint32_t i = at; i < end; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c == 0x7F) {
                text[i] = '?';
            }
        }
        text[end] = 0;
        if (end > at) {
            RunLog("Copy: %s", text + at);
        }
        at = next;
    }
    if (cut) {
        RunLog("Copy: (the rest of its log, past %u bytes, is left out)",
               static_cast<unsigned>(kCopyLogLimit));
    }
}
