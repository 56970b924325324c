// The user's own sections in a run that needs the copy with administrator
// rights. The template and dictionary folders come from the user's settings:
// the user may write them, and may aim them anywhere, so the copy never walks
// them. This process, as the user, applies them before it starts the copy,
// with a journal and a backup of their own in the user's records folder (the
// template folder, else the dictionary folder): "SKUpdate Journal.txt" and
// "Backup\" there, as an install folder holds its own. The installation's
// journal never names them.
//
// A run stopped anywhere is finished by running the updater again: until the
// copy has recorded its outcome the main executable is the build the update
// found (or the one the copy's unfinished journal names), so the rerun starts,
// finds the users' entries done by their claims, and starts the copy again.
// The users' journal is finished only once the copy returned an outcome.
#pragma once

#include "apply/journal.h"
#include "core/limits.h"
#include "core/sections.h"

struct UsersPass {
    FolderSet folders;             // the users' sections' folders alone
    char recordsFolder[kPathSize]; // where their journal lies; empty: no pass
    char backupFolder[kPathSize];  // recordsFolder + "\Backup\"
    bool backupOn;                 // the user's answer to the backup question
    bool ran;                      // the users' journal was begun and walked
    int failed;                    // the users' entries that failed (or were not put back)
    Journal* journal;              // the update: the users' journal; -undo: the installation's
    bool undo;                     // -undo: the users' sections are put back after the copy
};

// The users' records folder of set: its template folder, else its dictionary
// folder, else empty. False when the backup folder's name does not fit.
bool UsersRecordsFolder(const FolderSet& set, char* recordsFolder, char* backupFolder);

// The entries of the users' sections in the file list, of those whose folder
// known names (null: all of them): what the copy leaves to the user's process.
int UsersEntryCount(const char* fileList, const FolderSet* known);

// Before the copy, for the process that is not the copy: unpacks the update
// into the work folder handed (the folder set is the shared state's), asks the
// backup question (unless silent) and applies the users' sections with their
// own journal. False when the run ends here (shown where it failed; nothing of
// the installation changed). Where the records folder cannot hold the journal
// (a folder the user may not write), the users' entries count as failed and
// the run goes on. When users' entries fail the copy is not started: what the
// pass applied is put back, the outcome recorded, the end shown, the
// application restarted, and false returned.
bool RunUsersPass(const char* handed, Journal* journal, UsersPass* pass);

// Before the copy of -undo: the users' sections of the shared state's folder
// set, to put back once the copy has restored the rest. installJournal is the
// installation's journal found for the undo.
bool PrepareUsersUndo(Journal* installJournal, UsersPass* pass);

// After the copy returned an outcome, with the number of its entries that
// failed (or, when it did not run, that it did not apply). An update: when the copy's failed, what
// the users' pass applied is put back too (the two are one update; the count adds what could not
// be), and the users' journal ends as a run's does (apply/journal.h, JournalFinish). -undo: the
// users' sections are put back, as the user, from the installation's journal and backup (an update
// that needed no copy recorded them there) and from the users' own journal and backup (one that
// did); failed counts what was not put back, and a message says how many.
void FinishUsersPass(UsersPass* pass, int copyFailed = 0);
