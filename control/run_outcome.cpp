/*
 * Keeps the run's outcome in the shared run record (g_state), logs each entry the walk reports
 * through kEntryLog while keeping the first failed one, writes the outcome into the work folder's
 * descriptor, and turns it into exit codes. The copy with administrator rights calls RecordOutcome
 * before CopyRunExitCode, since CopyExitCode reads the outcome back from the descriptor. Its exit
 * code is kOutcomeMark plus the failed count when the descriptor holds an outcome, else
 * kCopyStoppedMark plus its outcome. The first process decodes that code in TakeCopyOutcome.
 */
#include "control/run_outcome.h"

#include <cstdio>
#include <cstring>

#include "control/run_log.h"
#include "control/update_state.h"
#include "core/limits.h"
#include "core/names.h"
#include "package/file_list.h"
#include "platform/platform.h"

namespace {

// The exit code of a copy that recorded an outcome: this mark plus its
// "ErrorCode" (at most 32767: it counts entries). 0 is no outcome.
const uint32_t kOutcomeMark = 0x10000;

// Any flag other than patch or delete is logged as "replace".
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

// The file a failed entry's operation failed on, when it is not the entry's
// target: the one a lock was found on, or the one whose write failed (whose
// volume is the full one).
const char* FailedOnAnother(const EntryReport& report) {
    // The target is built as folder\name, the same form the log lines use. failedOn counts only
    // when it differs, so a failure on the target itself is not named twice.
    char target[kPathSize];
    snprintf(target, sizeof target, "%s\\%s", report.folder, report.name);
    return report.failedOn && strcmp(report.failedOn, target) != 0 ? report.failedOn : nullptr;
}

// Only the run's first failure is kept; every later call returns at known. Its path is the other
// file when there is one, else the entry's own target.
void NoteFirstFailure(const EntryReport& report) {
    FirstFailure& first = g_state.firstFailure;
    if (first.known) {
        return;
    }
    first.known = true;
    if (const char* other = FailedOnAnother(report)) {
        snprintf(first.path, sizeof first.path, "%s", other);
    } else {
        snprintf(first.path, sizeof first.path, "%s\\%s", report.folder, report.name);
    }
    first.error = report.error;
    first.why = report.why;
}

// A failure is noted before the left-as-changed check, so such an entry can still be the first
// failure while logging only as the user's change. The post-increment tests the old count, so only
// the first changed file's path is kept.
void ReportEntry(const EntryReport& report, void*) {
    if (report.failed) {
        NoteFirstFailure(report);
    }
    if (report.leftAsChanged) {
        if (g_state.usersChangesLeft++ == 0) {
            snprintf(g_state.firstUsersChange, sizeof g_state.firstUsersChange, "%s\\%s",
                     report.folder, report.name);
        }
        RunLog("Entry %d [%s] %s: %s: left as its user changed it: %s\\%s holds neither what "
               "this update found nor what it makes",
               report.number, report.section, report.name, ActionName(report.flag), report.folder,
               report.name);
        return;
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
        // A refusal with a reason has no system error code to show.
        RunLog("Entry %d [%s] %s: %s: failed: %s\\%s: %s", report.number, report.section,
               report.name, ActionName(report.flag), report.folder, report.name, report.why);
        return;
    }
    // An error the system has no text for is logged as "(no text)".
    char text[512];
    OsErrorText(report.error, text, sizeof text);
    const char* other = FailedOnAnother(report);
    RunLog("Entry %d [%s] %s: %s: failed: %s\\%s: error %u: %s%s%s", report.number, report.section,
           report.name, ActionName(report.flag), report.folder, report.name,
           static_cast<unsigned>(report.error), text[0] ? text : "(no text)",
           other ? " The file it failed on: " : "", other ? other : "");
}

const EntryLog kEntryLog = {ReportEntry, nullptr};

} // namespace

void SetRunOutcome(RunOutcome value) {
    g_state.outcome = value;
}

RunOutcome CurrentRunOutcome() {
    return g_state.outcome;
}

// With no work folder path, nothing is written. Failures outrank an undo: an undo with 2 files not
// put back writes "CurStat" 4, "ErrorCode" 2 and "Undo" 1.
void RecordOutcome(int failed) {
    char descriptor[kPathSize];
    if (!WorkFolderFile(kDescriptorName, descriptor)) {
        return;
    }
    char status[16], code[16];
    bool undo = g_state.plan.mode == kRunUndo;
    snprintf(status, sizeof status, "%d",
             failed != 0 ? kStatusFailedEntries
             : undo      ? kStatusUndone
                         : kStatusDone);
    OsProfileWriteString("Status", "CurStat", status, descriptor);
    if (failed != 0) {
        snprintf(code, sizeof code, "%d", failed);
        OsProfileWriteString("Status", "ErrorCode", code, descriptor);
    }
    if (undo) {
        OsProfileWriteString("Status", "Undo", "1", descriptor);
    }
}

const EntryLog* RunEntryLog() {
    return &kEntryLog;
}

bool FirstFailedEntry(const char** path, uint32_t* error, const char** why) {
    const FirstFailure& first = g_state.firstFailure;
    *path = first.path;
    *error = first.error;
    *why = first.why;
    return first.known;
}

// An attended run always exits 0, but its outcome is still logged.
uint32_t RunExitCode() {
    uint32_t code = g_state.plan.unattended ? static_cast<uint32_t>(g_state.outcome) : 0;
    RunLog("End: %s; exit code %u", OutcomeOf(g_state.outcome).name, static_cast<unsigned>(code));
    return code;
}

// An outcome the descriptor holds wins. Only a copy that recorded none reports kCopyStoppedMark
// plus the outcome it set.
uint32_t CopyRunExitCode() {
    uint32_t code = CopyExitCode();
    if (code == 0) {
        code = kCopyStoppedMark + static_cast<uint32_t>(g_state.outcome);
    }
    RunLog("End: %s; exit code 0x%X", OutcomeOf(g_state.outcome).name, static_cast<unsigned>(code));
    return code;
}

// Done or undone gives the mark alone, meaning 0 failed. "CurStat" 4 with "ErrorCode" 3 gives
// 0x10003. A count outside 1 to kLastEntryNumber gives 0, "no outcome".
uint32_t CopyExitCode() {
    char descriptor[kPathSize];
    if (!WorkFolderFile(kDescriptorName, descriptor)) {
        return 0;
    }
    int status = OsProfileInt("Status", "CurStat", 0, descriptor);
    if (status == kStatusDone || status == kStatusUndone) {
        return kOutcomeMark;
    }
    int failed = OsProfileInt("Status", "ErrorCode", 0, descriptor);
    return status == kStatusFailedEntries && failed > 0 && failed <= kLastEntryNumber
               ? kOutcomeMark + static_cast<uint32_t>(failed)
               : 0;
}

bool ReadCopyExitCode(uint32_t code, int* failed) {
    if (code < kOutcomeMark || code > kOutcomeMark + kLastEntryNumber) {
        return false;
    }
    *failed = static_cast<int>(code - kOutcomeMark);
    return true;
}

// In an undo, 0x10000 becomes kOutcomeUndone; 0x10003 becomes kOutcomeFailedEntries.
void TakeCopyOutcome(uint32_t exitCode) {
    bool undo = g_state.plan.mode == kRunUndo;
    int failed = 0;
    if (ReadCopyExitCode(exitCode, &failed)) {
        g_state.outcome = failed != 0 ? kOutcomeFailedEntries
                          : undo      ? kOutcomeUndone
                                      : kOutcomeUpdated;
        RunLog("The copy with administrator rights ended: exit code 0x%X, %d failed",
               static_cast<unsigned>(exitCode), failed);
        return;
    }
    // Below kCopyStoppedMark this subtraction wraps, but the >= test comes first, so the wrapped
    // value is never used. Any code in neither range becomes kOutcomeNotPrepared.
    uint32_t stopped = exitCode - kCopyStoppedMark;
    g_state.outcome = exitCode >= kCopyStoppedMark && stopped < static_cast<uint32_t>(kOutcomeCount)
                          ? static_cast<RunOutcome>(stopped)
                          : kOutcomeNotPrepared;
    RunLog("The copy with administrator rights ended: exit code 0x%X, stopped: %s",
           static_cast<unsigned>(exitCode), OutcomeOf(g_state.outcome).name);
}
