// apply/: what is done to each file: the entry application over all sections,
// the binary patch, the backup store and its logs, the journal and the undo's
// restore, emptying a folder.
//
// How the apply layer reports: an operation returns bool, true when it did
// what it was asked (ApplyPatch, the FileRecord operations, the journal's
// writes); a step with more outcomes than two returns an enum named for it
// (BackupChoice, JournalFinding); ApplySections and RestoreFromBackup return
// how many entries failed, the number the outcome records. A failure is shown
// to the user where it happens (a message box, a "RegLog.txt" line) and then
// returned; the caller goes on with the next entry. The backup's copies and
// log, and emptying a folder, return nothing: a copy that fails is changed
// all the same.
#pragma once

// Told the number of the entry a walk has reached, 16-bit (it stops at the
// last number the shared counter holds), as it goes: the progress window
// shows it. May be null.
typedef void (*EntryProgress)(int number);

// Which sections an update or an undo walks: the users' sections (their
// folders are the user's settings') are never walked by a process with more
// rights than the user, and are walked by the user's own process beside it.
enum SectionsWalked {
    kWalkAll,          // a process that may change the whole installation
    kWalkInstallation, // the copy with administrator rights: never the users' sections
    kWalkUsers,        // the user's process beside that copy: the users' sections alone
};

// True when walked takes in section id.
bool WalksSection(SectionsWalked walked, int id);
