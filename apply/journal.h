// The update journal: "SKUpdate Journal.txt" in the install folder, beside the
// files it speaks of (the temporary folder is emptied by users and cleaners).
// It lets the same updater finish a run that was killed, lost its power or was
// stopped: every entry's change is recorded before it is made, so a later run
// knows which entries are done and resolves the one that was in flight from the
// fingerprints recorded before it began. The line format is in
// format/journal_text.h; this is the journal's state as a run reads and writes
// it.
//
// Durability, in this order for each entry: the record (with the target's
// fingerprint now and the one it will have) is flushed to the disk; then the
// complete, flushed new file is renamed onto the target (written through); then
// "done" is appended. A run that finds a record without "done" looks at the
// target: when it already holds the new fingerprint the entry is done, else it
// is applied again from the start.
//
// Threads: the main thread loads and begins the journal before the worker
// starts; from then on only the worker writes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "apply/apply.h"
#include "core/limits.h"
#include "format/fingerprint.h"
#include "format/journal_text.h"
#include "platform/platform.h"

// What the journal in an install folder says.
enum JournalFinding {
    kJournalNone,            // no journal, or nothing of this update's or another's to finish
    kJournalThisUnfinished,  // this update began here, and has not finished or some entries failed
    kJournalThisFinished,    // this update ran to its end here, every entry done
    kJournalOtherUnfinished, // another update changed files here and has not finished
    kJournalThisUndoing,     // an undo of this update began and has not finished
};

enum JournalEntryState { kEntryNotStarted, kEntryRecorded, kEntryDone };

struct JournalEntry {
    uint8_t state; // JournalEntryState
    Fingerprint after;
};

// One update's journal as a run knows it. Large (an entry per entry number):
// made by NewJournal.
struct Journal {
    uint64_t update; // this update's identity (package/update_id.h)
    char path[kPathSize];
    bool active;      // this run appends to it
    bool thisUpdate;  // the loaded journal is this update's
    bool finished;    // ... and it ran to its end
    bool backupMade;  // ... and a run of it made a backup
    bool undoing;     // ... and an undo of it began and has not ended
    char* validLines; // the loaded journal's intact lines (this update's only)
    size_t validSize;
    // The run holds the journal open from JournalBegin to JournalFinish: each
    // record is then one write (and a flush), not an open, a seek and a close.
    bool held;
    OsFile file;
    JournalEntry entries[kLastEntryNumber + 1];
};

// A journal of the update whose identity is update, empty; null without memory.
Journal* NewJournal(uint64_t update);
void FreeJournal(Journal* journal);

// Reads the journal of the install folder (with or without its trailing
// backslash) and keeps what it says of this update for the run.
JournalFinding JournalLoad(Journal* journal, const char* installFolder);

// True when an earlier run of this unfinished update made a backup: the backup
// folder holds originals that must not be deleted.
bool JournalBackupMade(const Journal* journal);

// Opens this run's journal in the install folder, durable on return: the
// journal of this unfinished update is written anew with every record it holds
// intact (a line a crash cut short is dropped); any other journal is replaced
// by a new one. backupNow: this run made a backup. False when it cannot be
// written; the run then goes on without a journal, applying every entry as a
// first run does.
bool JournalBegin(Journal* journal, const char* installFolder, bool backupNow);

// Entry number's state in this update's journal; for a recorded entry, *after
// is the fingerprint its target will have once it is done. A journal that is
// null or not active knows no entry.
JournalEntryState JournalStateOf(const Journal* journal, int number, Fingerprint* after);

// Records that entry number is about to change target (destination name name)
// from before to after; flushed to the disk on return. True also when the run
// has no journal (null or not active).
bool JournalRecordEntry(Journal* journal, int number, int flag, const Fingerprint& before,
                        const Fingerprint& after, const char* target, const char* name);
void JournalMarkDone(Journal* journal, int number);
// Notes that entry number starts making its new file beside target (not
// flushed; an undo removes such a file left behind).
void JournalNoteBegin(Journal* journal, int number, const char* target);
// The run's end, with the number of entries that failed: "finished" is
// appended. When none failed the update is finished and the journal leaves the
// install folder: into the backup folder (kept) when a run of this update made
// a backup (the record of what the copies there are), deleted otherwise. When
// some failed it stays: running the updater again applies the entries that
// are not done (their cause gone: space freed, a file closed).
void JournalFinish(Journal* journal, int failed, const char* backupFolder);

// Appends one record to the journal at journal->path (held open or not),
// flushed to the disk when durable is set; false when it was not written.
bool JournalAppend(Journal* journal, const JournalRecord& record, bool durable);

// The whole journal at path as text (terminated), or null: none, unreadable,
// or too large to be one this updater wrote. Free it with free().
char* ReadJournalText(const char* path, uint32_t* size);
