// The update journal: "SKUpdate Journal.txt" in the install folder, beside the
// files it speaks of (the temporary folder is emptied by users and cleaners).
// It lets the same updater finish a run that was killed, lost its power or was
// stopped: every entry's change is recorded before it is made, so a later run
// knows which entries are done and resolves the one that was in flight from the
// fingerprints recorded before it began. The line format is in
// format/journal_text.h.
//
// Durability, in this order for each entry: the record (with the target's
// fingerprint now and the one it will have) is flushed to the disk; then the
// complete, flushed new file is renamed onto the target (written through); then
// "done" is appended. A run that finds a record without "done" looks at the
// target: when it already holds the new fingerprint the entry is done, else it
// is applied again from the start.
//
// Results: the functions that write return false when the journal could not be
// written; the callers then leave the installation as it is.
#pragma once

#include <cstdint>

#include "format/fingerprint.h"

const char kJournalFileName[] = "SKUpdate Journal.txt";

// What the journal in an install folder says.
enum JournalFinding {
    kJournalNone,            // no journal, or nothing of this update's or another's to finish
    kJournalThisUnfinished,  // this update began here, and has not finished or some entries failed
    kJournalThisFinished,    // this update ran to its end here, every entry done
    kJournalOtherUnfinished, // another update changed files here and has not finished
    kJournalThisUndoing,     // an undo of this update began and has not finished
};

// This update's identity: a fingerprint over its three DATA resources.
uint64_t ThisUpdateId();

// Reads the journal of the install folder (with or without its trailing
// backslash) and keeps what it says of this update for the run.
JournalFinding JournalLoad(const char* installFolder);

// True when an earlier run of this unfinished update made a backup: the backup
// folder holds originals that must not be deleted.
bool JournalBackupMade();

// Opens this run's journal, durable on return: the journal of this unfinished
// update is written anew with every record it holds intact (a line a crash cut
// short is dropped); any other journal is replaced by a new one. backupNow: this
// run made a backup. False when it cannot be written; the run then goes on
// without a journal, as an updater without one would.
bool JournalBegin(bool backupNow);

enum JournalEntryState { kEntryNotStarted, kEntryRecorded, kEntryDone };

// Entry number's state in this update's journal; for a recorded entry, *after
// is the fingerprint its target will have once it is done.
JournalEntryState JournalStateOf(int number, Fingerprint* after);

// Records that entry number is about to change target (destination name name)
// from before to after; flushed to the disk on return. True also when the run
// has no journal.
bool JournalRecordEntry(int number, int flag, const Fingerprint& before, const Fingerprint& after,
                        const char* target, const char* name);
void JournalMarkDone(int number);
// Notes that entry number starts making its new file beside target (not
// flushed; an undo removes such a file left behind).
void JournalNoteBegin(int number, const char* target);
// The run's end, with the number of entries that failed: "finished" is
// appended. When none failed the update is finished and the journal leaves the
// install folder: into the backup folder when a run of this update made a
// backup (the record of what the copies there are), deleted otherwise. When
// some failed it stays: running the updater again applies the entries that
// are not done (their cause gone: space freed, a file closed).
void JournalFinish(int failed);

// The fingerprint of the file at path; an absent file (or folder) gives an
// absent fingerprint. False when the file exists but cannot be read.
bool FingerprintFile(const char* path, Fingerprint* fingerprint);

// Forgets everything loaded (tests run many updates in one process).
void JournalReset();

// ---- Undo -------------------------------------------------------------------
// Finds this update's journal that comes with a backup: the unfinished one in
// the install folder, or the finished one kept in the backup folder. False when
// there is none: this update made no backup here (or another update did).
bool JournalFindForUndo(const char* installFolder);
// The journal JournalFindForUndo found.
const char* JournalUndoPath();
// Appends "undo", durable: until the undo ends, an update run refuses the
// installation (its files are part old, part new) and -undo finishes it.
bool JournalBeginUndo();
// Appends "undone <unrestored>"; a journal in the install folder then moves
// into the backup folder, so the next update run starts afresh.
void JournalEndUndo(int unrestored);

// The whole journal at path as text (terminated), or null.
char* ReadJournalText(const char* path, uint32_t* size);
