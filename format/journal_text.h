// The lines of the update journal ("SKUpdate Journal.txt" in the install
// folder), which lets the same updater finish a run that was interrupted.
//
// A text file of CR LF lines, only ever appended to while a run goes on (a run
// that takes it over first writes it anew, without any damaged line). Each line
// is a record followed by " *" and a check of 8 hex digits over the record, so
// a line cut short by a crash is known and ignored:
//
//   | record                                  | written                           |
//   |-----------------------------------------|-----------------------------------|
//   | update <16 hex>                         | first line: which update          |
//   | backup                                  | a run made a backup of the        |
//   |                                         | originals in the backup folder    |
//   | begin <n> <section>|<name>              | entry n starts making its new     |
//   |                                         | file beside its target (not       |
//   |                                         | flushed: for an undo to remove a  |
//   |                                         | file left half made)              |
//   | entry <n> <flag> <attributes> <before>  | before entry n changes its        |
//   |   <after> <section>|<name>              | target: the target's attributes   |
//   |                                         | (hex) and fingerprint now, and    |
//   |                                         | the fingerprint it will have      |
//   |                                         | (fingerprint.h text form)         |
//   | done <n>                                | entry n's change is on disk       |
//   | finished <failed>                       | the run ended, with the number of |
//   |                                         | failed entries; with 0 the update |
//   |                                         | is done                           |
//   | undo                                    | an undo began: the files go back  |
//   |                                         | to their "before"                 |
//   | undone <unrestored>                     | the undo ended, with the number   |
//   |                                         | it could not restore              |
//   | folder <n> <section>|<name>             | entry n makes the folder name     |
//   |                                         | (the folders of its destination   |
//   |                                         | name, one record each, outermost  |
//   |                                         | first) before it is made          |
//   | rollback                                | a run with failed entries begins  |
//   |                                         | putting back every entry applied  |
//   | rolledback <unrestored>                 | it ended, with the number it      |
//   |                                         | could not put back                |
//   | usersleft <left>                        | a run with administrator rights   |
//   |                                         | ended with the installation's     |
//   |                                         | entries all done and left <left>  |
//   |                                         | entries of users' folders to a    |
//   |                                         | run by the user                   |
//
// An entry is named by its section of the file list and its destination name
// in that section's folder ("|" is in no Windows name), never by a path: a
// reader rebuilds the path from the installation's folders, and a journal can
// name nothing outside them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/fingerprint.h"
#include "format/format.h"

enum JournalRecordKind {
    kJournalUpdate,
    kJournalBackup,
    kJournalEntry,
    kJournalDone,
    kJournalFinished,
    kJournalUndo,
    kJournalUndone,
    kJournalBegin,
    kJournalRollback,
    kJournalRolledBack,
    kJournalFolder,
    kJournalUsersLeft,
};

const size_t kJournalSectionSize = 32;
const size_t kJournalNameSize = 256;
// The longest line FormatJournalLine writes, its CR LF included.
const size_t kJournalLineSize =
    2 * kFingerprintTextSize + kJournalSectionSize + kJournalNameSize + 64;

struct JournalRecord {
    JournalRecordKind kind;
    uint64_t update;                   // kJournalUpdate
    int number;                        // kJournalEntry, kJournalDone, kJournalBegin, kJournalFolder
    int flag;                          // kJournalEntry
    uint32_t attributes;               // kJournalEntry: the target's, before
    Fingerprint before, after;         // kJournalEntry
    char section[kJournalSectionSize]; // kJournalEntry, kJournalBegin, kJournalFolder
    char destination[kJournalNameSize]; // kJournalEntry, kJournalBegin; kJournalFolder: the folder
    int failed; // kJournalFinished; kJournalUndone, kJournalRolledBack: the files not put back;
                // kJournalUsersLeft: the entries left
};

// Writes the record's line, with its check and CR LF, into line (size bytes);
// returns its length, 0 when it does not fit, the section is empty or holds a
// "|", or the name holds a line end or a "|".
size_t FormatJournalLine(const JournalRecord& record, char* line, size_t size);

// Reads one line (without its line end). False for a line cut short, damaged,
// or of a kind this updater does not know; *record is then unreliable.
bool ParseJournalLine(const char* line, size_t length, JournalRecord* record);

// One line of a whole journal's text.
struct JournalLine {
    const char* start; // its first byte
    size_t length;     // without its CR LF
    bool intact;       // it ends in CR LF and reads as a record: *record holds it
};

// Reads the line at *offset of a journal's text (size bytes, which may hold
// any bytes: a power loss can leave zeros or a line cut short) and moves
// *offset past it. False at the end. A last line without CR LF was cut short
// and is not intact.
bool NextJournalLine(const char* text, size_t size, size_t* offset, JournalLine* line,
                     JournalRecord* record);
