// The update journal: "SKUpdate Journal.txt" in the install folder, beside the
// files it speaks of (the temporary folder is emptied by users and cleaners).
// It lets the same updater finish a run that was killed, lost its power or was
// stopped: every entry's change is recorded before it is made, so a later run
// knows which entries it may find done. The line format is in
// format/journal_text.h; this is the journal's state as a run reads and writes
// it.
//
// A record is a claim, the files are the truth: the journal tells a later run
// what an entry's target held before the change and will hold after it, and
// the run looks at the target to know which of the two it holds (apply.h says
// what it then does). An entry is named by its section and destination name,
// never by a path.
//
// Durability, in this order for each entry (JournalChangeTarget): the record
// (with the target's fingerprint now and the one it will have) is flushed to
// the disk; then the complete, flushed new file is renamed onto the target;
// then "done" is appended.
//
// Threads: the main thread loads and begins the journal before the worker
// starts; from then on only the worker writes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "apply/apply.h"
#include "core/limits.h"
#include "core/waiting_files.h"
#include "format/fingerprint.h"
#include "format/journal_text.h"
#include "platform/platform.h"

// What the journal in an install folder says.
enum JournalFinding {
    kJournalNone,            // no journal, or one that is not a journal
    kJournalThisUnfinished,  // this update began here, and has not finished or some entries failed
    kJournalThisFinished,    // this update ran to its end here, every entry done
    kJournalOtherUnfinished, // another update changed files here and has not finished
    kJournalOtherFinished,   // another update's journal, of an update that finished
    kJournalThisUndoing,     // an undo of this update began and has not finished
};

enum JournalEntryState : uint8_t { kEntryNotStarted, kEntryRecorded, kEntryDone };

// What the journal holds of one entry: its record's state, a check of its
// section and destination name (a record of another entry is none), and what
// its target held before and will hold (or holds) after.
struct JournalEntry {
    JournalEntryState state;
    uint64_t nameCheck;
    Fingerprint before, after;
};

// One update's journal as a run knows it: its record is the journal's own
// (apply/journal_record.h); code outside asks the functions below.
struct Journal;

// A journal of the update whose identity is update, empty; null without memory.
Journal* NewJournal(uint64_t update);
void FreeJournal(Journal* journal);

// The identity of the update the journal is kept for.
uint64_t JournalUpdateId(const Journal* journal);

// True while this run appends to this update's journal (from JournalBegin to
// JournalFinish): the run may have changed files it must put back. False for
// null.
bool JournalIsActive(const Journal* journal);

// True when the loaded journal (this update's) records the main executable:
// an update that changed it knows the fingerprints it found and left.
bool JournalRecordsMainExecutable(const Journal* journal);

// What must hold of the journal in the state it is in, and that no move was
// refused: false is a fault of the code. Checked on every move; a test checks
// it after what it drives.
bool JournalStateHolds(const Journal* journal);

// Reads the journal at path (a journal's file, or an install folder with or
// without its trailing backslash given folder) and keeps what it says of this
// update for the run.
JournalFinding JournalLoad(Journal* journal, const char* installFolder);
JournalFinding JournalLoadFile(Journal* journal, const char* path);

// True when the loaded journal names a main executable whose fingerprint is
// main's: the one the update found, or the one it left.
bool JournalKnowsMainExecutable(const Journal* journal, const Fingerprint& main);

// True when an earlier run of this unfinished update made a backup: the backup
// folder holds originals that must not be deleted.
bool JournalBackupMade(const Journal* journal);

// Opens this run's journal in the install folder, durable on return: the
// journal of this unfinished update is written anew with every record it holds
// intact (a line a crash cut short is dropped); any other journal is replaced
// by a new one, after another update's journal whose undo may still use its
// copies has been moved into backupFolder (unless this run makes a backup,
// which replaces those copies). backupNow: this run made a backup. False when
// it cannot be written: the run must then change nothing. The originals
// folder beside it is made; the one of a run that is not this unfinished
// update's is emptied first. asCopy (the copy with administrator rights): the
// journal and a new originals folder are made protected
// (OsFileCreateProtected, OsCreateProtectedFolder), and an originals folder
// that is a link, or one that stands already and is not protected, is not used.
bool JournalBegin(Journal* journal, FileWaits* waits, const char* installFolder,
                  const char* backupFolder, bool backupNow, bool asCopy = false);

// What the journal claims of entry number, named by its section and
// destination name; null when it holds no record of that entry (none, or one
// of another name). A journal that is null or not active holds none.
const JournalEntry* JournalClaimOf(const Journal* journal, int number, const char* section,
                                   const char* name);

// A check of an entry's section and destination name, so that a record is
// taken only for the entry it names.
uint64_t JournalNameCheck(const char* section, const char* name);

// Several entries of one file follow each other in the file list (an update
// for several builds patches a file from one build into another, then into the
// new one). The next entry after number (the one before it) claimed on the
// same section and name, looking no further than an entry claimed on another
// name; 0 when there is none.
int JournalNextClaimOn(const Journal* journal, int number, const char* section, const char* name);
int JournalPreviousClaimOn(const Journal* journal, int number, const char* section,
                           const char* name);

// One change of an entry's target: the new file that replaces it, complete
// beside it, or none for a delete.
struct TargetChange {
    int number, flag;
    const char* section;
    const char* name;    // the destination name
    const char* target;  // its path
    const char* newFile; // null: the target is deleted
    Fingerprint after;   // newFile's fingerprint, taken as it was written
};

// Makes one change, in the one order that keeps the target its old or its new
// version whatever fails: the record of the change (the target's attributes
// and fingerprint now, and after) is written; the new file, then the record,
// flushed; the target is made normal and kept in the originals folder; the new
// file renamed onto it (not written through: the next flush takes it to the
// disk), or the target deleted (one already gone is what a delete wants);
// then "done" is appended, not flushed. Without a journal (null, or not
// active) nothing is recorded nor kept: only the change is made. False when
// any step fails, the last error its reason; the new file is then left for
// the caller to remove.
bool JournalChangeTarget(Journal* journal, FileWaits* waits, const TargetChange& change);

void JournalMarkDone(Journal* journal, int number);
// Records that entry number is about to make the folder name (a folder of its
// destination name, in its section's folder); flushed to the disk on return,
// so that a put-back removes it even after a kill. True also when the run has
// no journal (null or not active).
bool JournalRecordFolder(Journal* journal, int number, const char* section, const char* name);
// Notes that entry number starts making its new file beside its target (not
// flushed; an undo removes such a file left behind).
void JournalNoteBegin(Journal* journal, int number, const char* section, const char* name);
// The run's end, with the number of entries that failed. When none failed the
// update is finished and the journal leaves the install folder: into
// backupFolder when a run of this update made a backup (the record of what the
// copies there are), deleted otherwise; each tried as every file operation is
// (brief locks waited out). "finished" is appended, durable, where it then
// lies; a journal that cannot leave stays, marked finished: it blocks nothing,
// and an undo finds it. When some failed it stays, with "finished" and the
// count: running the updater again applies the entries that are not done
// (their cause gone: space freed, a file closed). With none failed, the
// originals folder is emptied and removed first.
void JournalFinish(Journal* journal, FileWaits* waits, int failed, const char* backupFolder);

// The end of a run with administrator rights that applied every entry it
// walked and left entries of users' folders other users can change (left of
// them): the originals folder is emptied and removed as at a finished run's
// end, "usersleft" and the count are appended, durable, and the journal stays
// beside the installation: the update is unfinished, and the next run of it
// (by a user, whose process applies those folders) recognises the build it
// left.
void JournalFinishLeavingUsers(Journal* journal, FileWaits* waits, int left);
// True when the loaded journal is this update's and its last run ended so:
// the installation's entries are done, and a run by the user applies the
// users' folders alone, with no copy with administrator rights.
bool JournalLeftUsersOnly(const Journal* journal);

// The name the original of entry number's target is kept under, in the
// originals folder; false when there is none (no journal, not active, or no
// folder).
bool JournalOriginalPath(const Journal* journal, int number, char* path, size_t size);

// A run with failed entries puts back what the update applied: "rollback" is
// recorded (durable) before the first file moves, and the journal's file is
// let go so that the put-back can read it; then, at its end, "rolledback" with
// the number not put back. With none, the originals are no longer needed and
// their folder is emptied and removed. The records only tell what happened:
// a kill in between leaves the update unfinished, as any killed run does, and
// the next run goes forward from what each target holds (before or after), so
// the put-back goes on even when they cannot be written (a full disk).
void JournalBeginRollback(Journal* journal);
void JournalEndRollback(Journal* journal, FileWaits* waits, int unrestored);

// The whole journal as it lies now (terminated), or null: none, unreadable,
// or too large to be one this updater wrote. Free it with free().
char* JournalText(const Journal* journal, uint32_t* size);
