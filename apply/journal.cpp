#include "apply/journal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/names.h"
#include "core/paths.h"
#include "format/journal_text.h"
#include "platform/platform.h"

namespace {

// A journal this large is not one this updater wrote.
const uint32_t kLargestJournal = 64u << 20;

bool WriteAll(OsFile file, const char* bytes, size_t size) {
    uint32_t written = 0;
    return OsFileWrite(file, bytes, static_cast<uint32_t>(size), &written) && written == size;
}

bool WriteRecord(OsFile file, const JournalRecord& record) {
    char line[kJournalLineSize];
    size_t length = FormatJournalLine(record, line, sizeof line);
    return length != 0 && WriteAll(file, line, length);
}

void ApplyRecord(Journal* journal, const JournalRecord& record) {
    if (record.kind == kJournalBackup) {
        journal->backupMade = true;
    } else if (record.kind == kJournalUndo) {
        journal->undoing = true;
    } else if (record.kind == kJournalUndone) {
        journal->undoing = false;
    } else if (record.kind == kJournalFinished) {
        // A run that ended with failed entries has not finished the update:
        // the next run applies what is not done yet.
        journal->finished = record.failed == 0;
    } else if (record.number >= 1 && record.number <= kLastEntryNumber) {
        JournalEntry& entry = journal->entries[record.number];
        if (record.kind == kJournalEntry) {
            entry.state = kEntryRecorded;
            entry.after = record.after;
        } else if (record.kind == kJournalDone && entry.state == kEntryRecorded) {
            entry.state = kEntryDone;
        }
    }
}

void ReleaseJournal(Journal* journal) {
    if (journal->held) {
        OsFileClose(journal->file);
        journal->held = false;
    }
}

// Forgets everything loaded, keeping the update's identity.
void Forget(Journal* journal) {
    ReleaseJournal(journal);
    free(journal->validLines);
    uint64_t update = journal->update;
    memset(journal, 0, sizeof *journal);
    journal->update = update;
}

} // namespace

char* ReadJournalText(const char* path, uint32_t* size) {
    OsFile file = OsFileOpenRead(path);
    if (file == kOsNoFile) {
        return nullptr;
    }
    *size = OsFileSize(file);
    char* text = *size <= kLargestJournal ? static_cast<char*>(malloc(*size + 1u)) : nullptr;
    uint32_t got = 0;
    if (text && (!OsFileRead(file, text, *size, &got) || got != *size)) {
        free(text);
        text = nullptr;
    }
    OsFileClose(file);
    if (text) {
        text[*size] = 0;
    }
    return text;
}

Journal* NewJournal(uint64_t update) {
    Journal* journal = static_cast<Journal*>(calloc(1, sizeof(Journal)));
    if (journal) {
        journal->update = update;
    }
    return journal;
}

void FreeJournal(Journal* journal) {
    if (journal) {
        Forget(journal);
        free(journal);
    }
}

bool JournalAppend(Journal* journal, const JournalRecord& record, bool durable) {
    char line[kJournalLineSize];
    size_t length = FormatJournalLine(record, line, sizeof line);
    if (length == 0) {
        return false;
    }
    if (journal->held) {
        return WriteAll(journal->file, line, length) && (!durable || OsFileFlush(journal->file));
    }
    OsFile file = OsFileOpenWrite(journal->path);
    if (file == kOsNoFile) {
        return false;
    }
    bool ok =
        OsFileSeekEnd(file) && WriteAll(file, line, length) && (!durable || OsFileFlush(file));
    OsFileClose(file);
    return ok;
}

JournalFinding JournalLoad(Journal* journal, const char* installFolder) {
    Forget(journal);
    if (!PathInFolder(journal->path, sizeof journal->path, installFolder, kJournalFileName)) {
        return kJournalNone;
    }
    uint32_t size = 0;
    char* text = ReadJournalText(journal->path, &size);
    if (!text) {
        return kJournalNone;
    }
    journal->validLines = static_cast<char*>(malloc(size + 1u));
    if (!journal->validLines) {
        free(text);
        return kJournalNone;
    }
    bool first = true, other = false, otherChanged = false, otherFinished = false;
    size_t offset = 0;
    JournalLine line;
    JournalRecord record;
    while (NextJournalLine(text, size, &offset, &line, &record)) {
        if (!line.intact) {
            continue;
        }
        if (first) {
            // The first intact line names the update; nothing counts without it.
            if (record.kind != kJournalUpdate) {
                break;
            }
            journal->thisUpdate = record.update == journal->update;
            other = !journal->thisUpdate;
            first = false;
        } else if (other) {
            otherChanged = otherChanged || record.kind == kJournalEntry;
            otherFinished =
                otherFinished || (record.kind == kJournalFinished && record.failed == 0);
        } else {
            ApplyRecord(journal, record);
        }
        if (journal->thisUpdate) {
            memcpy(journal->validLines + journal->validSize, line.start, line.length + 2);
            journal->validSize += line.length + 2;
        }
    }
    free(text);
    if (journal->thisUpdate) {
        if (journal->undoing) {
            return kJournalThisUndoing;
        }
        return journal->finished ? kJournalThisFinished : kJournalThisUnfinished;
    }
    char path[kPathSize];
    memcpy(path, journal->path, sizeof path);
    Forget(journal);
    memcpy(journal->path, path, sizeof path);
    return other && otherChanged && !otherFinished ? kJournalOtherUnfinished : kJournalNone;
}

bool JournalBackupMade(const Journal* journal) {
    return journal->thisUpdate && !journal->finished && journal->backupMade;
}

bool JournalBegin(Journal* journal, const char* installFolder, bool backupNow) {
    journal->active = false;
    if (journal->path[0] == 0 &&
        !PathInFolder(journal->path, sizeof journal->path, installFolder, kJournalFileName)) {
        return false;
    }
    bool resume = journal->thisUpdate && !journal->finished;
    if (!resume) {
        // A fresh run: nothing of an earlier journal counts.
        char path[kPathSize];
        memcpy(path, journal->path, sizeof path);
        Forget(journal);
        memcpy(journal->path, path, sizeof path);
    }
    char temporary[kPathSize];
    if (!JoinPath(temporary, sizeof temporary, journal->path, kNewFileSuffix)) {
        return false;
    }
    OsFile file = OsFileCreate(temporary);
    if (file == kOsNoFile) {
        return false;
    }
    bool ok;
    if (resume) {
        ok = WriteAll(file, journal->validLines, journal->validSize);
    } else {
        JournalRecord first = {};
        first.kind = kJournalUpdate;
        first.update = journal->update;
        ok = WriteRecord(file, first);
    }
    if (ok && backupNow && !journal->backupMade) {
        JournalRecord backup = {};
        backup.kind = kJournalBackup;
        ok = WriteRecord(file, backup);
        journal->backupMade = ok;
    }
    ok = ok && OsFileFlush(file);
    OsFileClose(file);
    if (!ok || !OsReplaceFile(temporary, journal->path)) {
        OsDeleteFile(temporary);
        return false;
    }
    journal->thisUpdate = true;
    journal->active = true;
    // Held for the records to come; should it not open, each record opens it.
    journal->file = OsFileOpenWrite(journal->path);
    journal->held = journal->file != kOsNoFile;
    if (journal->held && !OsFileSeekEnd(journal->file)) {
        ReleaseJournal(journal);
    }
    return true;
}

JournalEntryState JournalStateOf(const Journal* journal, int number, Fingerprint* after) {
    if (!journal || !journal->active || number < 1 || number > kLastEntryNumber) {
        return kEntryNotStarted;
    }
    *after = journal->entries[number].after;
    return static_cast<JournalEntryState>(journal->entries[number].state);
}

bool JournalRecordEntry(Journal* journal, int number, int flag, const Fingerprint& before,
                        const Fingerprint& after, const char* target, const char* name) {
    if (!journal || !journal->active) {
        return true;
    }
    JournalRecord record = {};
    record.kind = kJournalEntry;
    record.number = number;
    record.flag = flag;
    record.before = before;
    record.after = after;
    snprintf(record.target, sizeof record.target, "%s", target);
    snprintf(record.destination, sizeof record.destination, "%s", name);
    if (!JournalAppend(journal, record, true)) {
        return false;
    }
    ApplyRecord(journal, record);
    return true;
}

void JournalNoteBegin(Journal* journal, int number, const char* target) {
    if (!journal || !journal->active) {
        return;
    }
    JournalRecord record = {};
    record.kind = kJournalBegin;
    record.number = number;
    snprintf(record.target, sizeof record.target, "%s", target);
    JournalAppend(journal, record, false);
}

void JournalMarkDone(Journal* journal, int number) {
    if (!journal || !journal->active) {
        return;
    }
    JournalRecord record = {};
    record.kind = kJournalDone;
    record.number = number;
    // Not flushed: a run that misses it finds the target's new fingerprint
    // instead, and the next record's flush takes it to the disk.
    JournalAppend(journal, record, false);
    ApplyRecord(journal, record);
}

void JournalFinish(Journal* journal, int failed, const char* backupFolder) {
    if (!journal || !journal->active) {
        return;
    }
    journal->active = false;
    JournalRecord record = {};
    record.kind = kJournalFinished;
    record.failed = failed;
    if (failed != 0) {
        JournalAppend(journal, record, true); // and it stays for the run that finishes the update
        ReleaseJournal(journal);
        return;
    }
    ReleaseJournal(journal);
    // Nothing is left to finish: the install folder is left as the update
    // found it, in one step (a journal left there saying "finished" would
    // make a run killed at this point look finished to the next one). The
    // record of a run that made a backup stays with the backup it speaks of.
    char kept[kPathSize];
    if (journal->backupMade && JoinPath(kept, sizeof kept, backupFolder, kJournalFileName) &&
        OsReplaceFile(journal->path, kept)) {
        memcpy(journal->path, kept, sizeof kept);
        JournalAppend(journal, record, true);
        return;
    }
    OsDeleteFile(journal->path);
}
