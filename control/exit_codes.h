// The outcomes of a run and the exit codes that tell them apart. A run with
// the unattended switch ends with its outcome's code; every other run returns
// 0 (scripts read its outcome from "SKUpdate.ini"). The administrator's guide
// (docs/admin-guide.md) copies this table.
#pragma once

#include "control/control.h"

enum RunOutcome {
    kOutcomeUpdated = 0,            // every entry of the update applied
    kOutcomeNothingToDo = 1,        // the update holds no files, or this build is already updated
    kOutcomeApplicationRunning = 2, // Sketra is running: nothing was changed
    kOutcomeNotFound = 3,           // the installation was not found, or the run was cancelled
    kOutcomeBuildNotAccepted = 4,   // the installed build is not one this update applies to
    kOutcomeRightsRefused = 5,      // administrator rights were declined or could not be had
    kOutcomeFailedEntries = 6,      // some entries (or files of an undo) failed: see the log
    kOutcomeNotPrepared = 7,        // the work folder, the update or the journal could not be
                                    // prepared or recorded: nothing was changed
    kOutcomeUndone = 8,             // -undo put every file back
    kOutcomeUndoRefused = 9,        // -undo had no backup, or a later update came since
    kOutcomeUsersFoldersLeft = 10,  // updated, but a run with administrator rights left the
                                    // entries of users' folders other users can change
    kOutcomeUnknownArgument = 11,   // an argument the updater does not know: nothing was changed
    kOutcomeLogNotWritable = 12,    // the log "/log" names cannot be written: nothing was changed
    kOutcomeAnotherUpdate = 13, // another run of the updater is in progress: nothing was changed
    kOutcomeUndoWouldBePartial = 14, // -undo found files it has no copy of: nothing was changed
    kOutcomeFilesInUse = 15, // other programs hold files the update changes: nothing was changed
};

struct OutcomeInfo {
    RunOutcome outcome;
    const char* name;    // the log's word for it
    const char* meaning; // the administrator's guide's
};

constexpr OutcomeInfo kOutcomes[] = {
    {kOutcomeUpdated, "updated", "every entry of the update applied"},
    {kOutcomeNothingToDo, "nothing to do",
     "the update holds no files, the installation already holds this update, or `-undo` "
     "found every file as it was before the update"},
    {kOutcomeApplicationRunning, "application running", "Sketra is running; nothing was changed"},
    {kOutcomeNotFound, "installation not found or cancelled",
     "no installation was found (a file-open dialog counts as cancelled), or the run was "
     "cancelled"},
    {kOutcomeBuildNotAccepted, "build not accepted",
     "the installed build is not one this update applies to"},
    {kOutcomeRightsRefused, "administrator rights refused",
     "the install folder needs administrator rights, and they were declined or could not be had"},
    {kOutcomeFailedEntries, "failed entries",
     "some entries of the update, or files of an undo, failed (the log names each); "
     "\"CurStat\" is 4"},
    {kOutcomeNotPrepared, "could not prepare or record",
     "the work folder, the update's files or the journal could not be prepared or written; "
     "nothing was changed"},
    {kOutcomeUndone, "undo done", "`-undo` put back every file the update changed"},
    {kOutcomeUndoRefused, "undo refused",
     "`-undo` found no backup of this update, or a later update since; nothing was changed"},
    {kOutcomeUsersFoldersLeft, "users' folders left",
     "a run with administrator rights (\"Run as administrator\", a deployment tool's run as "
     "SYSTEM) updated the installation but left the files of a template or dictionary folder "
     "that users other than administrators can change (the log names each); \"CurStat\" is 4 "
     "and \"ErrorCode\" their count"},
    {kOutcomeUnknownArgument, "argument not known",
     "an argument the updater does not know (its message lists the ones it takes); nothing was "
     "changed"},
    {kOutcomeLogNotWritable, "log not writable",
     "the file `/log` names cannot be written (a missing folder, a folder, no rights); the reason "
     "is in `%TEMP%\\SKUpdate.log`; nothing was changed"},
    {kOutcomeAnotherUpdate, "another update in progress",
     "another run of the updater (an update or an undo) is in progress; nothing was changed"},
    {kOutcomeUndoWouldBePartial, "undo would be partial",
     "`-undo` found files this update changed before it made a backup (it first ran without "
     "one), which it has no copy of (the log names each); nothing was changed"},
    {kOutcomeFilesInUse, "files in use",
     "programs other than Sketra hold files the update changes (the log names them: close "
     "them and run it again); nothing was changed"},
};
const int kOutcomeCount = sizeof kOutcomes / sizeof kOutcomes[0];
static_assert(kOutcomeCount == kOutcomeFilesInUse + 1, "one row for each outcome");

constexpr bool OutcomesInOrder() {
    for (int i = 0; i < kOutcomeCount; ++i) {
        if (kOutcomes[i].outcome != i) {
            return false;
        }
    }
    return true;
}
static_assert(OutcomesInOrder(), "each outcome's row is at its code");

// The row of an outcome (each row's outcome is its index).
inline const OutcomeInfo& OutcomeOf(RunOutcome outcome) {
    return kOutcomes[outcome];
}
