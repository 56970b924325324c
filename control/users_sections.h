// The user's own sections in a run that needs the copy with administrator
// rights. The template and dictionary folders come from the user's settings:
// the user may write them, and may aim them anywhere, so the copy walks only
// those the machine's own setting names and only administrators can change
// (run_plan.h). This process, as the user, applies the others before it
// starts the copy, with a journal and a backup of their own in the user's
// records folder (the run's plan names it: the first of those folders):
// "SKUpdate Journal.txt" and "Backup\" there, as an install folder holds its
// own. The installation's journal never names them. What the pass came to is
// kept in the run's record (update_state.h).
//
// A run stopped anywhere is finished by running the updater again: until the
// copy has recorded its outcome the main executable is the build the update
// found (or the one the copy's unfinished journal names), so the rerun starts,
// finds the users' entries done by their claims, and starts the copy again.
// The users' journal is finished only once the copy returned an outcome.
#pragma once

#include "apply/journal.h"

// Before the copy, for the process that is not the copy, once the plan walks
// the users' sections (run_plan.h, PlanUsersPass): unpacks the update into
// the work folder handed (the folder set is the run's record's), asks the
// backup question (unless silent; the answer goes to the copy) and applies
// the users' sections with their own journal (journal, this update's). False
// when the run ends here (shown where it failed; nothing of the installation
// changed). Where the records folder cannot hold the journal (a folder the
// user may not write), the users' entries count as failed and the run goes
// on. When users' entries fail the copy is not started: what the pass applied
// is put back, the outcome recorded, the end shown, the application
// restarted, and false returned.
bool RunUsersPass(const char* handed, Journal* journal);

// After the copy of an update returned an outcome, with the number of its
// entries that failed (or, when it did not run, that it did not apply): when
// the copy's failed, what the users' pass applied is put back too (the two are
// one update; the pass's failures count what could not be), and the users'
// journal ends as a run's does (apply/journal.h, JournalFinish).
void FinishUsersPass(Journal* journal, int copyFailed);

// When the installation's journal says a run with administrator rights applied
// the installation's part whole and left the users' folders (apply/journal.h,
// JournalLeftUsersOnly): after the users' pass, in place of the copy, the
// users' journal ends as a run's does, the outcome is recorded (updated, or
// the entries the pass could not apply) and the application restarted.
void FinishUsersOnlyRun(Journal* journal);

// After the copy of -undo: the users' sections are put back, as the user,
// from the installation's journal (journal, found for the undo) and backup
// (an update that needed no copy recorded them there) and from the users' own
// journal and backup (one that did); the pass's failures count what was not
// put back, and a message says how many.
void UndoUsersSections(Journal* journal);
