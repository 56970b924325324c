// What a run comes to, and every way it leaves the process: the outcome
// (exit_codes.h) kept in the run's record, the descriptor's "CurStat" and
// "ErrorCode" in the work folder, the entry's return, and the exit code of
// the copy with administrator rights, which the first process takes back.
#pragma once

#include <cstdint>

#include "apply/apply_sections.h"
#include "control/control.h"
#include "control/exit_codes.h"

// The descriptor's "Status" key "CurStat" after a run: every entry applied, or
// some failed ("ErrorCode" then says how many).
const int kStatusDone = 3;
const int kStatusFailedEntries = 4;
// After "-undo": "CurStat" 5 when every file was put back, else 4 with
// "ErrorCode" the files not put back; either way "Undo" = 1, so the descriptor
// no longer speaks of the update as installed.
const int kStatusUndone = 5;

// What the run came to; the last call before the end counts. A run that sets
// none could not prepare itself.
void SetRunOutcome(RunOutcome outcome);
RunOutcome CurrentRunOutcome();

// Records the outcome in the work folder's descriptor: "CurStat" 3, or 4 with
// "ErrorCode" = failed; an undo's as kStatusUndone says.
void RecordOutcome(int failed);

// The entry walk's reporter: each entry's line in the log, and the first
// failed one kept for the run's end.
const EntryLog* RunEntryLog();
// The first entry the reporter was told failed: its file's path, and the
// system's error code or (no code) why it was refused. False when none failed.
bool FirstFailedEntry(const char** path, uint32_t* error, const char** why);

// The run's end: the outcome and the exit code in the log. Returns the exit
// code: the outcome's when unattended, else 0.
uint32_t RunExitCode();

// The copy's exit code: its outcome as its descriptor recorded it ("CurStat"
// 3, or 4 with "ErrorCode"), else (it stopped before the worker)
// kCopyStoppedMark + the outcome it set, which the first process takes as its
// own. Its last line in its log says which.
const uint32_t kCopyStoppedMark = 0x20000;
uint32_t CopyRunExitCode();
// The part of it the descriptor gives: 0 when the copy recorded no outcome.
uint32_t CopyExitCode();
// False when the copy recorded no outcome; else *failed is its "ErrorCode" (0
// for "CurStat" 3).
bool ReadCopyExitCode(uint32_t code, int* failed);
// The first process's side: logs the copy's exit code and takes its outcome.
void TakeCopyOutcome(uint32_t exitCode);
