/*
 * Turns journal records into text lines and reads them back. FormatJournalLine writes a record's
 * fields in a fixed order for each kind, then appends " *", the check of that text as 8 hex
 * digits, and CRLF. NextJournalLine walks a journal buffer line by line, splitting on CRLF.
 * ParseJournalLine compares the check with the text before it hands the text to ParseRecord, which
 * picks the kind by its leading keyword and reads the fields with the Take helpers in the writer's
 * order. A failed check, a NUL inside the line or a missing CRLF leaves the line not intact
 * instead of giving a record.
 */
#include "format/journal_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kCheckMark[] = " *";
const size_t kCheckSize = 2 + 8; // " *" and 8 hex digits

// Keeps the low 32 bits of the 64-bit check hash, which are written as the 8 hex digits after the
// mark.
uint32_t LineCheck(const char* text, size_t length) {
    return static_cast<uint32_t>(CheckHashOf(reinterpret_cast<const unsigned char*>(text), length));
}

// A decimal number of at most 9 digits at *p, moving past it and one blank.
bool TakeNumber(const char** p, int* value, char end = ' ') {
    size_t digits = strspn(*p, "0123456789");
    // At most nine digits keep atoi within int, and no sign is taken. With end 0 the digits must
    // run to the end of the text, and the pointer stops on the terminator.
    if (digits == 0 || digits > 9 || (*p)[digits] != end) {
        return false;
    }
    *value = atoi(*p);
    *p += digits + (end ? 1 : 0);
    return true;
}

// Up to 8 hex digits at *p, moving past them and one blank.
bool TakeHex(const char** p, uint32_t* value) {
    size_t digits = strspn(*p, "0123456789abcdef");
    // Lowercase only, as PRIx32 writes them; eight digits always fit in 32 bits.
    if (digits == 0 || digits > 8 || (*p)[digits] != ' ') {
        return false;
    }
    *value = static_cast<uint32_t>(strtoul(*p, nullptr, 16));
    *p += digits + 1;
    return true;
}

// "<section>|<name>", the rest of the line: each part not empty and free of
// "|", and each fitting its field.
bool TakeName(const char* p, JournalRecord* record) {
    const char* bar = strchr(p, '|');
    size_t sectionLength = bar ? static_cast<size_t>(bar - p) : 0;
    // "user|a.txt" gives section "user" and name "a.txt". A missing or leading bar, a bar at the
    // end, a second bar, or a part too long for its field fails, and >= leaves room for the
    // terminator.
    if (sectionLength == 0 || sectionLength >= sizeof record->section || bar[1] == 0 ||
        strchr(bar + 1, '|') || strlen(bar + 1) >= sizeof record->destination) {
        return false;
    }
    memcpy(record->section, p, sectionLength);
    record->section[sectionLength] = 0;
    strcpy(record->destination, bar + 1);
    return true;
}

bool TakeFingerprint(const char** p, Fingerprint* fingerprint) {
    size_t used = ParseFingerprint(*p, fingerprint);
    // Requiring a blank after the fingerprint also rejects text that only starts with "absent".
    if (used == 0 || (*p)[used] != ' ') {
        return false;
    }
    *p += used + 1;
    return true;
}

// Each kind is set before its fields are read, so a false return may leave the record partly
// filled.
bool ParseRecord(const char* text, JournalRecord* record) {
    const char* p = text;
    if (strncmp(p, "update ", 7) == 0) {
        p += 7;
        // Exactly 16 lowercase hex digits, as %016 PRIx64 writes them, and nothing after them.
        if (strlen(p) != 16 || strspn(p, "0123456789abcdef") != 16) {
            return false;
        }
        record->kind = kJournalUpdate;
        record->update = strtoull(p, nullptr, 16);
        return true;
    }
    if (strcmp(p, "backup") == 0) {
        record->kind = kJournalBackup;
        return true;
    }
    if (strncmp(p, "done ", 5) == 0) {
        p += 5;
        record->kind = kJournalDone;
        return TakeNumber(&p, &record->number, 0);
    }
    if (strncmp(p, "finished ", 9) == 0) {
        p += 9;
        record->kind = kJournalFinished;
        return TakeNumber(&p, &record->failed, 0);
    }
    if (strncmp(p, "entry ", 6) == 0) {
        p += 6;
        record->kind = kJournalEntry;
        // For example "entry 3 1 20 absent 5:0000001f:<64 hex> user|a.txt", with the fields in the
        // order FormatJournalLine writes them.
        return TakeNumber(&p, &record->number) && TakeNumber(&p, &record->flag) &&
               TakeHex(&p, &record->attributes) && TakeFingerprint(&p, &record->before) &&
               TakeFingerprint(&p, &record->after) && TakeName(p, record);
    }
    if (strncmp(p, "begin ", 6) == 0) {
        p += 6;
        record->kind = kJournalBegin;
        return TakeNumber(&p, &record->number) && TakeName(p, record);
    }
    if (strncmp(p, "folder ", 7) == 0) {
        p += 7;
        record->kind = kJournalFolder;
        return TakeNumber(&p, &record->number) && TakeName(p, record);
    }
    if (strcmp(p, "undo") == 0) {
        record->kind = kJournalUndo;
        return true;
    }
    if (strncmp(p, "undone ", 7) == 0) {
        p += 7;
        record->kind = kJournalUndone;
        return TakeNumber(&p, &record->failed, 0);
    }
    if (strcmp(p, "rollback") == 0) {
        record->kind = kJournalRollback;
        return true;
    }
    if (strncmp(p, "rolledback ", 11) == 0) {
        p += 11;
        record->kind = kJournalRolledBack;
        return TakeNumber(&p, &record->failed, 0);
    }
    if (strncmp(p, "usersleft ", 10) == 0) {
        p += 10;
        record->kind = kJournalUsersLeft;
        return TakeNumber(&p, &record->failed, 0);
    }
    return false;
}

// A section and a name that read back as written.
bool NameFits(const JournalRecord& record) {
    // The formatter refuses a name that would not parse back: a CR or LF would end the line early,
    // and a bar would move the split between section and name.
    return record.section[0] != 0 && record.destination[0] != 0 &&
           !strpbrk(record.section, "\r\n|") && !strpbrk(record.destination, "\r\n|");
}

} // namespace

size_t FormatJournalLine(const JournalRecord& record, char* line, size_t size) {
    char before[kFingerprintTextSize], after[kFingerprintTextSize];
    int length = -1;
    switch (record.kind) {
    case kJournalUpdate:
        length = snprintf(line, size, "update %016" PRIx64, record.update);
        break;
    case kJournalBackup:
        length = snprintf(line, size, "backup");
        break;
    case kJournalEntry:
        if (!NameFits(record)) {
            return 0;
        }
        FormatFingerprint(record.before, before);
        FormatFingerprint(record.after, after);
        length =
            snprintf(line, size, "entry %d %d %" PRIx32 " %s %s %s|%s", record.number, record.flag,
                     record.attributes, before, after, record.section, record.destination);
        break;
    case kJournalBegin:
        if (!NameFits(record)) {
            return 0;
        }
        length = snprintf(line, size, "begin %d %s|%s", record.number, record.section,
                          record.destination);
        break;
    case kJournalFolder:
        if (!NameFits(record)) {
            return 0;
        }
        length = snprintf(line, size, "folder %d %s|%s", record.number, record.section,
                          record.destination);
        break;
    case kJournalUndo:
        length = snprintf(line, size, "undo");
        break;
    case kJournalUndone:
        length = snprintf(line, size, "undone %d", record.failed);
        break;
    case kJournalRollback:
        length = snprintf(line, size, "rollback");
        break;
    case kJournalRolledBack:
        length = snprintf(line, size, "rolledback %d", record.failed);
        break;
    case kJournalUsersLeft:
        length = snprintf(line, size, "usersleft %d", record.failed);
        break;
    case kJournalDone:
        length = snprintf(line, size, "done %d", record.number);
        break;
    case kJournalFinished:
        length = snprintf(line, size, "finished %d", record.failed);
        break;
    }
    // Leaves room for the mark, the 8 digits and the CRLF, and >= keeps a byte for the terminator.
    // With size 100 the text may be at most 87 characters, which makes 99. A first snprintf that
    // was cut short also fails here.
    if (length < 0 || static_cast<size_t>(length) + kCheckSize + 2 >= size) {
        return 0;
    }
    uint32_t check = LineCheck(line, static_cast<size_t>(length));
    int whole = length + snprintf(line + length, size - static_cast<size_t>(length),
                                  "%s%08" PRIx32 "\r\n", kCheckMark, check);
    return static_cast<size_t>(whole);
}

bool ParseJournalLine(const char* line, size_t length, JournalRecord* record) {
    // length excludes the CRLF. The text must have at least one character and, with its
    // terminator, fit in the local buffer.
    if (length <= kCheckSize || length >= kJournalLineSize) {
        return false;
    }
    size_t textLength = length - kCheckSize;
    const char* check = line + textLength;
    // The line is not terminated: nothing may be read past its length.
    char digits[9];
    memcpy(digits, check + 2, 8);
    digits[8] = 0;
    // Uppercase digits fail here, because the writer emits lowercase.
    if (memcmp(check, kCheckMark, 2) != 0 || strspn(digits, "0123456789abcdef") != 8) {
        return false;
    }
    char text[kJournalLineSize];
    memcpy(text, line, textLength);
    text[textLength] = 0;
    // A NUL inside the line is damage too.
    if (strlen(text) != textLength ||
        static_cast<uint32_t>(strtoul(digits, nullptr, 16)) != LineCheck(text, textLength)) {
        return false;
    }
    return ParseRecord(text, record);
}

bool NextJournalLine(const char* text, size_t size, size_t* offset, JournalLine* line,
                     JournalRecord* record) {
    size_t at = *offset;
    if (at >= size) {
        return false;
    }
    line->start = text + at;
    size_t end = at;
    // Example: "abc\r\nde" from offset 0 gives "abc" and offset 5, then "de", which has no CRLF,
    // and offset 7, then false. A lone CR or LF stays inside its line.
    while (end + 1 < size && !(text[end] == '\r' && text[end + 1] == '\n')) {
        ++end;
    }
    bool ended = end + 1 < size;
    line->length = (ended ? end : size) - at;
    // A last line without a CRLF is returned but never intact; record holds a parsed line only
    // when intact is true.
    line->intact = ended && ParseJournalLine(line->start, line->length, record);
    *offset = ended ? end + 2 : size;
    return true;
}
