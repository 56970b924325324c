// The run's log, its outcome and the unattended switch.
//
// Every run but the copy with administrator rights writes a log a support desk
// can read: the user's temporary folder + "SKUpdate.log" (beside the work
// folder "SKUpdate\"), or the file "/log PATH" or "/log=PATH" names. A log
// past kRunLogLimit bytes at a run's start becomes "SKUpdate.log.1". Each line
// starts with the local time.
//
// The copy with administrator rights writes nothing where the user may write:
// until it has proven the installation it logs nothing; from then on its lines
// (its entries, its messages shown or not, its end) go to kCopyLogName in the
// installation's backup folder, which it proved only administrators can
// change and any user can read, made new for each run (an old one is deleted
// first; a link there is neither deleted nor written through). Once the copy
// has ended, the first process adds those lines to its own log, as text it
// does not trust: at most kCopyLogLimit bytes, control characters masked, and
// only a log the copy began after this run started it.
//
// "/quiet" (any letter case) makes the run unattended: what "-s" does, and no
// box or dialog appears (each goes to the log with the answer the run takes:
// a box its default button, the file-open dialog cancelled), the application
// still running ends the run at once, and the process returns its outcome
// (control/exit_codes.h). A path given to "/log" is an argument like any other:
// one holding "-s" or "-S" makes the run silent, as for every argument.
#pragma once

#include <cstddef>
#include <cstdint>

#include "apply/apply_sections.h"
#include "control/control.h"
#include "control/exit_codes.h"

// A log larger than this at the start of a run is moved aside (".1").
const uint32_t kRunLogLimit = 256 * 1024;
// The most of the copy's log the first process takes into its own.
const uint32_t kCopyLogLimit = 64 * 1024;

// True when an argument is "/quiet" (any letter case).
bool IsUnattendedCommandLine(const char* commandLine);

// The path of "/log PATH" or "/log=PATH" (quotes removed) in path (size
// bytes); false when the command line names none, or it does not fit.
bool LogPathOfCommandLine(const char* commandLine, char* path, size_t size);

// True in a run started with the unattended switch (after RunLogStart).
bool IsUnattendedRun();
// True in a run of "-undo" (after RunLogStart).
bool IsUndoRun();

// The run's start: the user interface made quiet when unattended and watched
// for the log, the log opened (none for the copy with administrator rights),
// its first lines written. The shared state's silent and elevatedCopy are set.
void RunLogStart(const char* commandLine);

// Appends one line (a printf format) to the run's log; nothing when the run
// has none.
void RunLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What the run came to; the last call before the end counts. A run that sets
// none could not prepare itself.
void SetRunOutcome(RunOutcome outcome);
RunOutcome CurrentRunOutcome();

// The entry walk's reporter: each entry's line in the log.
const EntryLog* RunEntryLog();
// The first entry the reporter was told failed: its file's path, and the
// system's error code or (no code) why it was refused. False when none failed.
bool FirstFailedEntry(const char** path, uint32_t* error, const char** why);

// The exit code of a copy with administrator rights that recorded no outcome:
// this mark + its outcome, which the first process takes as its own.
const uint32_t kCopyStoppedMark = 0x20000;
uint32_t CopyStoppedExitCode();
// The first process's side: logs the copy's exit code and takes its outcome
// (undo: the copy ran "-undo").
void TakeCopyOutcome(uint32_t exitCode, bool undo);

// The copy with administrator rights, once it has proven the installation
// whose backup folder this is: its log begins there (the folder is made when
// missing). Nothing in any other process.
void RunLogCopyStart(const char* backupFolder);
// The copy's last line: its outcome and the exit code it returns.
void RunLogCopyEnd(uint32_t exitCode);

// The moment a run starts its copy, as the log writes times; the copy's log
// counts only when its first line is not older.
struct CopyLogStart {
    char time[32];
};
void MarkCopyLogStart(CopyLogStart* start);
// The first process's side, once the copy has ended: the copy's log in
// backupFolder, begun since start, line by line into this run's log ("Copy: "
// first), with control characters masked and at most kCopyLogLimit bytes
// read; a missing, older or unreadable log adds one line that says so.
void RelayCopyLog(const char* backupFolder, const CopyLogStart& start);

// The run's end: the outcome and the exit code in the log. Returns the exit
// code: the outcome's when unattended, else 0.
uint32_t RunLogEnd();
