// The journal's own record of where it stands, seen by the journal's files
// only (journal.cpp, journal_change.cpp, undo_journal.cpp): every other code
// asks apply/journal.h for the facts it needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "apply/journal.h"
#include "core/limits.h"
#include "core/waiting_files.h"
#include "format/fingerprint.h"
#include "format/journal_text.h"
#include "platform/platform.h"

// Where a journal stands for this run: its whole state. It moves only through
// JournalMoveTo, which refuses a move this table does not hold, and one to a
// state whose facts (JournalStateHolds) do not hold:
//   any -> kJournalEmpty                          a load starts, or a fresh run forgets it
//   kJournalEmpty -> any but kJournalActive       a load read the journal's lines
//   kJournalEmpty, kJournalUnfinished, kJournalUndoingUnfinished -> kJournalActive
//                                                 this run begins its own (or goes on)
//   kJournalActive -> kJournalUnfinished          this run ends with failed entries,
//                                                 or begins again
//   kJournalActive -> kJournalComplete            this run ends, every entry done
//   kJournalUnfinished <-> kJournalUndoingUnfinished,
//   kJournalComplete <-> kJournalUndoingComplete  an undo begins, and ends
enum JournalState {
    kJournalEmpty,             // nothing known: no journal, not one, or forgotten
    kJournalOthers,            // another update's journal (its path kept)
    kJournalUnfinished,        // this update's, not finished or some entries failed
    kJournalComplete,          // this update's, which ran to its end, every entry done
    kJournalUndoingUnfinished, // an undo of this unfinished update began, not ended
    kJournalUndoingComplete,   // an undo of this finished update began, not ended
    kJournalActive,            // this update's, which this run appends to
};

// One update's journal as a run knows it. Large (an entry per entry number):
// made by NewJournal.
struct Journal {
    uint64_t update; // this update's identity (package/update_id.h)
    char path[kPathSize];
    JournalState state;
    // A move was refused: a fault of the code, which JournalStateHolds
    // reports from then on (a run goes on in the state it was in).
    bool refusedMove;
    // The loaded journal records a backup made by a run of its update (this
    // one's, or another's in kJournalOthers, whose undo can still use the
    // copies, so that journal is kept with them).
    bool backupMade;
    // The loaded journal's last run ended with the installation's entries all
    // done and users' folders left ("usersleft").
    bool usersLeft;
    // The main executable's latest record: what the update found and left.
    bool mainRecorded;
    Fingerprint mainBefore, mainAfter;
    char* validLines; // the loaded journal's intact lines (this update's only)
    size_t validSize;
    // From JournalBegin to JournalFinish the run holds the journal open (when
    // it opens: kOsNoFile otherwise): each record is then one write (and a
    // flush), not an open, a seek and a close.
    OsFile file;
    // A record's write failed part way (a full disk): the journal may end in
    // a line cut short, which the next record must not be joined to.
    bool lineCut;
    // Beside the journal: the originals of the targets the update changed,
    // one per entry number (with its trailing backslash); empty while the
    // journal is not active, or when the folder could not be made (or is a
    // link): no entry may then change a target it could not put back.
    char originals[kPathSize];
    int lastClaimed; // the highest entry number with a record, 0 for none
    JournalEntry entries[kLastEntryNumber + 1];
};

// Moves the journal to state to; false (and the state as it was, the refusal
// kept for JournalStateHolds) for a move the table above does not hold or
// whose state would not hold.
bool JournalMoveTo(Journal* journal, JournalState to);

// True in the states of this update's journal, loaded or active.
bool JournalIsThisUpdates(const Journal* journal);

// Appends one record to the journal at journal->path (held open or not),
// flushed to the disk when durable is set; false when it was not written.
bool JournalAppend(Journal* journal, const JournalRecord& record, bool durable);

// Empties and removes the originals folder beside the journal (wherever the
// journal now lies): an undo that put every file back leaves none.
void JournalRemoveOriginals(const Journal* journal, FileWaits* waits);

// Records that entry number (section, destination name) is about to change its
// target from before (with attributes) to after. Not flushed: JournalFlush
// takes it to the disk before the target changes, after the new file's flush,
// which then takes the record's length to the disk too. True also when the
// run has no journal (null or not active).
bool JournalRecordEntry(Journal* journal, int number, int flag, const char* section,
                        const char* name, uint32_t attributes, const Fingerprint& before,
                        const Fingerprint& after);
// Forces the records written so far to the disk. True also when the run has
// no journal (null or not active).
bool JournalFlush(Journal* journal);
