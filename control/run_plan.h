// The plan of a run: everything its command line asks for, read once by the
// entry and handed down in the run's record (update_state.h). Nothing below
// the entry reads the command line; every decision the switches make is read
// from the plan.
//
// The switches:
//   "-undo" anywhere (a substring, case-sensitive): an undo, not an update;
//   "-s" or "-S" anywhere (substrings, case-sensitive): silent (no progress
//     window, no backup question, no restart; error boxes still appear);
//   "/quiet" (a whole argument, any letter case), and the quiet switches of
//     other installers a deployment tool may send ("/S", "/SILENT",
//     "/VERYSILENT", "/SUPPRESSMSGBOXES", "/qn", "/q", "--quiet", "-quiet"):
//     unattended: silent, and no box or dialog waits (each goes to the log
//     with the answer the run takes), the application running ends the run at
//     once, and the process returns its outcome (exit_codes.h);
//   "/log PATH" or "/log=PATH": the run's log there, not in the user's
//     temporary folder. A path is an argument like any other: one holding
//     "-s" makes the run silent;
//   the copy's marker with a whole folder set as the last argument
//     (copy_command_line.h): this process is the copy with administrator
//     rights, which takes that folder set and the backup answer before it.
// Any other argument is one the updater does not know: the run is refused
// before anything changes (a deployment tool's switch it would otherwise
// ignore could leave the run waiting on a box). An empty argument counts as
// none.
// Whether the process holds administrator rights is not a switch: its token
// says so (OsIsElevated), the copy's or any other's (a user's "Run as
// administrator", a deployment tool's run as SYSTEM).
#pragma once

#include <cstddef>

#include "apply/apply.h"
#include "control/control.h"
#include "core/limits.h"
#include "core/sections.h"

enum RunMode {
    kRunUpdate, // apply the update this updater carries
    kRunUndo,   // put back what this update changed, from its backup
};

struct RunPlan {
    // The command line as the process was given it: the copy's is built from
    // it, and the log's first line quotes it.
    const char* commandLine;
    RunMode mode;
    // The copy with administrator rights, started by the user's process.
    bool copy;
    // The process holds administrator rights, the copy or not: it acts only
    // where only administrators can change (elevation.cpp has the rule).
    bool administrator;
    bool unattended;
    bool silent;
    // The run's log; empty: none (the copy's begins once it has proven the
    // installation: run_log.h). logNamed: "/log" named it.
    char logPath[kPathSize];
    bool logNamed;
    // The first argument the updater does not know (cut to fit); empty when
    // every one is known.
    char unknownArgument[64];
    // The copy: the user answered Yes to the backup question.
    bool copyBackup;
    // The copy: the folder set the user's process built, with those of the
    // users' folders it left to the copy (the others are the user's process's
    // to update).
    FolderSet handed;
    // Which sections this process walks: all of them; a process with
    // administrator rights, the installation's and the users' whose folders
    // only administrators can change (decided once the installation is
    // proven: startup.h); the user's process beside a copy, the other users'
    // sections.
    SectionsWalked walked;
    // The user's process beside a copy: where the users' sections keep their
    // journal and backup (their template folder, else their dictionary folder;
    // empty when neither is known), and that backup folder.
    char usersRecords[kPathSize];
    char usersBackup[kPathSize];
};

// Reads the command line into plan. The log's path is the one "/log" names,
// else the user's temporary folder's kRunLogName, else empty (no temporary
// folder); the copy's is empty, and so is that of any process with
// administrator rights that "/log" does not name one for (its log begins in
// the proven installation: run_log.h).
void ReadRunPlan(const char* commandLine, RunPlan* plan);

// The log's path when "/log" names none: the user's temporary folder's
// kRunLogName (path: kPathSize bytes); false, and empty, when there is none.
bool DefaultLogPath(char* path);

// True when an argument is "/quiet" or another installer's quiet switch (any
// letter case).
bool IsUnattendedCommandLine(const char* commandLine);
// The first argument of commandLine the updater does not know, cut to size
// bytes; false when there is none.
bool FirstUnknownArgument(const char* commandLine, char* argument, size_t size);
// True when the arguments contain "-s" or "-S" anywhere.
bool IsSilentCommandLine(const char* commandLine);
// The path of "/log PATH" or "/log=PATH" (quotes removed, every "/" a "\")
// in path (size bytes); false when the command line names none, or it does
// not fit.
bool LogPathOfCommandLine(const char* commandLine, char* path, size_t size);

// The entry's one change to the plan, once it leaves the installation to a
// copy: this process walks the users' sections of folders but those whose
// folder the machine's own setting names and only administrators can change
// (the copy's); their records go to the
// first of the folders it walks (the template folder, else the dictionary
// folder). False when that folder's backup name does not fit.
bool PlanUsersPass(const FolderSet& folders, RunPlan* plan);

// A process with administrator rights, once its installation is proven: the
// plan walks the users' sections of folders whose folder the machine's own
// setting names (HKEY_LOCAL_MACHINE: a user's may name any folder) and only
// administrators can change (OsFolderIsProtected). The copy was handed only such folders:
// false, with the folder in refused (size bytes), when one is not. Any other
// process leaves the others' entries: they are the user's own run's.
bool PlanAdministratorsSections(const FolderSet& folders, RunPlan* plan, char* refused,
                                size_t size);

// The folder set the copy is handed: folders without the users' folders plan
// has this process walk.
void CopysFolderSet(const FolderSet& folders, const RunPlan& plan, FolderSet* handed);
