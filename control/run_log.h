// The run's log: a file a support desk can read, one line at a time, each
// starting with the local time. It decides nothing: the entry opens it where
// the run's plan says, and every line's text is its writer's.
//
// Every run but the copy with administrator rights writes a log: the user's
// temporary folder + "SKUpdate.log" (beside the work folder "SKUpdate\"), or
// the file "/log" names (run_plan.h). A log past kRunLogLimit bytes when it is
// opened becomes "SKUpdate.log.1".
//
// A process with administrator rights writes nothing where a user may write:
// until it has proven the installation it logs nothing; from then on its lines
// go to the installation's backup folder (the copy's to kCopyLogName, any
// other's to kRunLogName, unless its administrator's "/log" names a file), which it proved only
// administrators can change and any user can read, made new for each run (an
// old one is deleted first; a link there is neither deleted nor written
// through). Once the copy has ended, the first process adds those lines to its
// own log, as text it does not trust: at most kCopyLogLimit bytes, control
// characters masked, and only a log the copy began after this run started it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "control/control.h"

// A log larger than this when it is opened is moved aside (".1").
const uint32_t kRunLogLimit = 256 * 1024;
// The most of the copy's log the first process takes into its own.
const uint32_t kCopyLogLimit = 64 * 1024;

// Opens the log at path (empty: the run has none), moving a large one aside.
// False when the log cannot be written (the reason in OsLastError()).
bool RunLogOpen(const char* path);

// Appends one line (a printf format) to the run's log; nothing when the run
// has none.
void RunLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a box or dialog, shown or not, with the answer the run took, and,
// before one waits for its answer, that it waits: the platform's report of its
// user interface (OsSetUserInterface).
void RunLogUserInterface(const char* caption, const char* text, bool shown, int answer);

// A process with administrator rights, once it has proven the installation
// whose backup folder this is: its log begins there under name, made new and
// protected (OsLogCreateProtected; the folder, when missing,
// OsCreateProtectedFolder). False, and no log, when the folder or the log's
// name is a link, or an earlier log cannot be removed or a new one made.
bool RunLogOpenInBackupFolder(const char* backupFolder, const char* name);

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
