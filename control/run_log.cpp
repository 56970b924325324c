#include "control/run_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/limits.h"
#include "core/names.h"
#include "core/paths.h"
#include "platform/platform.h"

namespace {

// The run's log file; empty: no log.
char logPath[kPathSize];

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

} // namespace

bool RunLogOpen(const char* path) {
    size_t length = strlen(path);
    logPath[0] = 0;
    if (length == 0) {
        return true;
    }
    if (length >= sizeof logPath) {
        OsSetLastError(kOsErrorPathNotFound);
        return false;
    }
    memcpy(logPath, path, length + 1);
    OsLogRotate(logPath, kRunLogLimit);
    // Made now, empty, when it is new: a log that cannot be written is known
    // before the run begins.
    if (!OsLogAppend(logPath, "")) {
        logPath[0] = 0;
        return false;
    }
    return true;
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

void RunLogUserInterface(const char* caption, const char* text, bool shown, int answer) {
    if (answer == kOsAnswerPending) {
        RunLog("Waiting for an answer: %s%s%s", caption, text[0] ? ": " : "", text);
        return;
    }
    const char* answered = answer == kOsAnswerYes ? " [Yes]" : answer == kOsAnswerNo ? " [No]" : "";
    RunLog("%s: %s: %s%s", shown ? "Shown" : "Not shown (unattended)", caption, text, answered);
}

bool RunLogOpenInBackupFolder(const char* backupFolder, const char* name) {
    char path[kPathSize];
    if (!JoinPath(path, sizeof path, backupFolder, name)) {
        return false;
    }
    // Only a process with administrator rights writes here: the folder and
    // its log are protected from their creation, never left to what the install folder passes on.
    // An existing folder is proven.
    OsCreateProtectedFolder(backupFolder);
    // These are the second line. A delete through a link may reach the file
    // it leads to (platform.h), so a link stays, and with it there is no log.
    if (PathCrossesLink(backupFolder) || OsIsLink(path)) {
        return false;
    }
    if (!OsDeleteFile(path) && OsGetAttributes(path) != kOsNoAttributes) {
        return false; // an earlier run's lines would pass for this one's
    }
    if (!OsLogCreateProtected(path)) {
        return false;
    }
    memcpy(logPath, path, sizeof path);
    return true;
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
