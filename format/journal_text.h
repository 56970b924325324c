// The lines of the update journal ("SKUpdate Journal.txt" in the install
// folder), which lets the same updater finish a run that was interrupted.
//
// A text file of CR LF lines, only ever appended to while a run goes on (a run
// that takes it over first writes it anew, without any damaged line). Each line
// is a record followed by " *" and a check of 8 hex digits over the record, so
// a line cut short by a crash is known and ignored:
//
//   | record                                        | written                     |
//   |-----------------------------------------------|-----------------------------|
//   | update <16 hex>                               | first line: which update    |
//   | backup                                        | a run made a backup of the  |
//   |                                               | originals in the backup     |
//   |                                               | folder                      |
//   | entry <n> <flag> <before> <after> <name>      | before entry n changes its  |
//   |                                               | target: the target's        |
//   |                                               | fingerprint now and the one |
//   |                                               | it will have (fingerprint.h |
//   |                                               | text form), and its name    |
//   | done <n>                                      | entry n's change is on disk |
//   | finished <failed>                             | the run ended, with the     |
//   |                                               | number of failed entries    |
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/fingerprint.h"

enum JournalRecordKind {
    kJournalUpdate,
    kJournalBackup,
    kJournalEntry,
    kJournalDone,
    kJournalFinished,
};

const size_t kJournalNameSize = 256;
// The longest line FormatJournalLine writes, its CR LF included.
const size_t kJournalLineSize = 2 * kFingerprintTextSize + kJournalNameSize + 64;

struct JournalRecord {
    JournalRecordKind kind;
    uint64_t update;                    // kJournalUpdate
    int number;                         // kJournalEntry, kJournalDone
    int flag;                           // kJournalEntry
    Fingerprint before, after;          // kJournalEntry
    char destination[kJournalNameSize]; // kJournalEntry
    int failed;                         // kJournalFinished
};

// Writes the record's line, with its check and CR LF, into line (size bytes);
// returns its length, 0 when it does not fit or the name holds a line end.
size_t FormatJournalLine(const JournalRecord& record, char* line, size_t size);

// Reads one line (without its line end). False for a line cut short, damaged,
// or of a kind this updater does not know; *record is then unspecified.
bool ParseJournalLine(const char* line, size_t length, JournalRecord* record);
