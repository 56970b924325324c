#include "apply/journal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/update_state.h"
#include "core/waiting_files.h"
#include "format/journal_text.h"
#include "platform/platform.h"

namespace {

// Entry numbers are 16-bit.
const int kEntryCount = 32768;
// A journal this large is not one this updater wrote.
const uint32_t kLargestJournal = 64u << 20;
const uint32_t kReadPiece = 1u << 16;

struct EntryRecord {
    uint8_t state; // JournalEntryState
    Fingerprint after;
};

// Written by the main thread before the worker starts, then by the worker only.
struct Journal {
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
    EntryRecord entries[kEntryCount];
};

Journal journal;

bool JoinJournalPath(char* path, const char* folder, const char* name) {
    size_t length = strlen(folder);
    const char* separator = length && folder[length - 1] == '\\' ? "" : "\\";
    int written = snprintf(path, kPathSize, "%s%s%s", folder, separator, name);
    return written > 0 && written < kPathSize;
}

bool WriteAll(OsFile file, const char* bytes, size_t size) {
    uint32_t written = 0;
    return OsFileWrite(file, bytes, static_cast<uint32_t>(size), &written) && written == size;
}

} // namespace

// Null when there is none (or it is not one this updater could have written).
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

namespace {

void ApplyRecord(const JournalRecord& record) {
    if (record.kind == kJournalBackup) {
        journal.backupMade = true;
    } else if (record.kind == kJournalUndo) {
        journal.undoing = true;
    } else if (record.kind == kJournalUndone) {
        journal.undoing = false;
    } else if (record.kind == kJournalFinished) {
        // A run that ended with failed entries has not finished the update:
        // the next run applies what is not done yet.
        journal.finished = record.failed == 0;
    } else if (record.number >= 1 && record.number < kEntryCount) {
        EntryRecord& entry = journal.entries[record.number];
        if (record.kind == kJournalEntry) {
            entry.state = kEntryRecorded;
            entry.after = record.after;
        } else if (record.kind == kJournalDone && entry.state == kEntryRecorded) {
            entry.state = kEntryDone;
        }
    }
}

void ReleaseJournal() {
    if (journal.held) {
        OsFileClose(journal.file);
        journal.held = false;
    }
}

// Appends one record, flushed to the disk when durable is set.
bool Append(const JournalRecord& record, bool durable) {
    char line[kJournalLineSize];
    size_t length = FormatJournalLine(record, line, sizeof line);
    if (length == 0) {
        return false;
    }
    if (journal.held) {
        return WriteAll(journal.file, line, length) && (!durable || OsFileFlush(journal.file));
    }
    OsFile file = OsFileOpenWrite(journal.path);
    if (file == kOsNoFile) {
        return false;
    }
    bool ok =
        OsFileSeekEnd(file) && WriteAll(file, line, length) && (!durable || OsFileFlush(file));
    OsFileClose(file);
    return ok;
}

} // namespace

uint64_t ThisUpdateId() {
    FingerprintState state;
    FingerprintStart(&state);
    const int ids[] = {kDescriptorResource, kFileListResource, kPackedStoreResource};
    for (int id : ids) {
        OsResource resource = OsFindDataResource(g_state.module, id);
        OsLoadedResource loaded = resource ? OsLoadResource(g_state.module, resource) : 0;
        const void* bytes = loaded ? OsLockResource(loaded) : nullptr;
        // Each resource's size goes in first, so the three cannot run together.
        uint32_t size = bytes ? OsSizeofResource(g_state.module, resource) : 0xFFFFFFFFu;
        unsigned char sizeBytes[4] = {
            static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
            static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
        FingerprintAdd(&state, sizeBytes, sizeof sizeBytes);
        if (bytes) {
            FingerprintAdd(&state, static_cast<const unsigned char*>(bytes), size);
        }
        if (loaded) {
            OsFreeResource(loaded);
        }
    }
    return FingerprintEnd(&state).hash;
}

void JournalReset() {
    ReleaseJournal();
    free(journal.validLines);
    memset(&journal, 0, sizeof journal);
}

JournalFinding JournalLoad(const char* installFolder) {
    JournalReset();
    if (!JoinJournalPath(journal.path, installFolder, kJournalFileName)) {
        journal.path[0] = 0;
        return kJournalNone;
    }
    uint32_t size = 0;
    char* text = ReadJournalText(journal.path, &size);
    if (!text) {
        return kJournalNone;
    }
    journal.validLines = static_cast<char*>(malloc(size + 1u));
    if (!journal.validLines) {
        free(text);
        return kJournalNone;
    }
    uint64_t thisUpdate = ThisUpdateId();
    bool first = true, other = false, otherChanged = false, otherFinished = false;
    JournalRecord record;
    for (char* line = text; line < text + size;) {
        char* end = strstr(line, "\r\n");
        size_t length = end ? static_cast<size_t>(end - line) : strlen(line);
        bool valid = end && ParseJournalLine(line, length, &record);
        if (valid && first) {
            // The first intact line names the update; nothing counts without it.
            if (record.kind != kJournalUpdate) {
                break;
            }
            journal.thisUpdate = record.update == thisUpdate;
            other = !journal.thisUpdate;
            first = false;
        } else if (valid && other) {
            otherChanged = otherChanged || record.kind == kJournalEntry;
            otherFinished =
                otherFinished || (record.kind == kJournalFinished && record.failed == 0);
        } else if (valid) {
            ApplyRecord(record);
        }
        if (valid && journal.thisUpdate) {
            memcpy(journal.validLines + journal.validSize, line, length + 2);
            journal.validSize += length + 2;
        }
        line = end ? end + 2 : line + length;
    }
    free(text);
    if (journal.thisUpdate) {
        if (journal.undoing) {
            return kJournalThisUndoing;
        }
        return journal.finished ? kJournalThisFinished : kJournalThisUnfinished;
    }
    JournalReset();
    return other && otherChanged && !otherFinished ? kJournalOtherUnfinished : kJournalNone;
}

bool JournalBackupMade() {
    return journal.thisUpdate && !journal.finished && journal.backupMade;
}

bool JournalBegin(bool backupNow) {
    journal.active = false;
    if (journal.path[0] == 0 &&
        !JoinJournalPath(journal.path, g_state.installFolder, kJournalFileName)) {
        return false;
    }
    bool resume = journal.thisUpdate && !journal.finished;
    if (!resume) {
        // A fresh run: nothing of an earlier journal counts.
        char path[kPathSize];
        memcpy(path, journal.path, sizeof path);
        JournalReset();
        memcpy(journal.path, path, sizeof path);
    }
    char temporary[kPathSize + 8];
    snprintf(temporary, sizeof temporary, "%sTemp", journal.path);
    OsFile file = OsFileCreate(temporary);
    if (file == kOsNoFile) {
        return false;
    }
    bool ok = true;
    char line[kJournalLineSize];
    if (resume) {
        ok = WriteAll(file, journal.validLines, journal.validSize);
    } else {
        JournalRecord first = {};
        first.kind = kJournalUpdate;
        first.update = ThisUpdateId();
        size_t length = FormatJournalLine(first, line, sizeof line);
        ok = length && WriteAll(file, line, length);
    }
    if (ok && backupNow && !journal.backupMade) {
        JournalRecord backup = {};
        backup.kind = kJournalBackup;
        size_t length = FormatJournalLine(backup, line, sizeof line);
        ok = length && WriteAll(file, line, length);
        journal.backupMade = ok;
    }
    ok = ok && OsFileFlush(file);
    OsFileClose(file);
    if (!ok || !OsReplaceFile(temporary, journal.path)) {
        OsDeleteFile(temporary);
        return false;
    }
    journal.thisUpdate = true;
    journal.active = true;
    // Held for the records to come; should it not open, each record opens it.
    journal.file = OsFileOpenWrite(journal.path);
    journal.held = journal.file != kOsNoFile;
    if (journal.held && !OsFileSeekEnd(journal.file)) {
        ReleaseJournal();
    }
    return true;
}

JournalEntryState JournalStateOf(int number, Fingerprint* after) {
    if (!journal.active || number < 1 || number >= kEntryCount) {
        return kEntryNotStarted;
    }
    *after = journal.entries[number].after;
    return static_cast<JournalEntryState>(journal.entries[number].state);
}

bool JournalRecordEntry(int number, int flag, const Fingerprint& before, const Fingerprint& after,
                        const char* target, const char* name) {
    if (!journal.active) {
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
    if (!Append(record, true)) {
        return false;
    }
    ApplyRecord(record);
    return true;
}

void JournalNoteBegin(int number, const char* target) {
    if (!journal.active) {
        return;
    }
    JournalRecord record = {};
    record.kind = kJournalBegin;
    record.number = number;
    snprintf(record.target, sizeof record.target, "%s", target);
    Append(record, false);
}

void JournalMarkDone(int number) {
    if (!journal.active) {
        return;
    }
    JournalRecord record = {};
    record.kind = kJournalDone;
    record.number = number;
    // Not flushed: a run that misses it finds the target's new fingerprint
    // instead, and the next record's flush takes it to the disk.
    Append(record, false);
    ApplyRecord(record);
}

void JournalFinish(int failed) {
    if (!journal.active) {
        return;
    }
    journal.active = false;
    JournalRecord record = {};
    record.kind = kJournalFinished;
    record.failed = failed;
    if (failed != 0) {
        Append(record, true); // and it stays for the run that finishes the update
        ReleaseJournal();
        return;
    }
    ReleaseJournal();
    // Nothing is left to finish: the install folder is left as the update
    // found it, in one step (a journal left there saying "finished" would
    // make a run killed at this point look finished to the next one). The
    // record of a run that made a backup stays with the backup it speaks of.
    char kept[kPathSize];
    if (journal.backupMade &&
        snprintf(kept, sizeof kept, "%s\\Backup\\%s", g_state.installFolder, kJournalFileName) <
            static_cast<int>(sizeof kept) &&
        OsReplaceFile(journal.path, kept)) {
        memcpy(journal.path, kept, sizeof kept);
        Append(record, true);
        return;
    }
    OsDeleteFile(journal.path);
}

bool FingerprintFile(const char* path, Fingerprint* fingerprint) {
    OsFile file = OpenReadWaiting(path);
    if (file == kOsNoFile) {
        uint32_t error = OsLastError();
        *fingerprint = AbsentFingerprint();
        return error == kOsErrorFileNotFound || error == kOsErrorPathNotFound;
    }
    unsigned char* buffer = static_cast<unsigned char*>(malloc(kReadPiece));
    FingerprintState state;
    FingerprintStart(&state);
    bool ok = buffer != nullptr;
    uint32_t got = 0;
    while (ok && (ok = OsFileRead(file, buffer, kReadPiece, &got)) && got > 0) {
        FingerprintAdd(&state, buffer, got);
    }
    free(buffer);
    OsFileClose(file);
    *fingerprint = FingerprintEnd(&state);
    return ok;
}

bool JournalFindForUndo(const char* installFolder) {
    JournalFinding finding = JournalLoad(installFolder);
    if (finding == kJournalThisUnfinished || finding == kJournalThisUndoing) {
        return journal.backupMade;
    }
    char backupFolder[kPathSize];
    if (snprintf(backupFolder, sizeof backupFolder, "%s\\Backup", installFolder) >= kPathSize) {
        return false;
    }
    // There it is finished, whether or not "finished" made it in before a crash.
    finding = JournalLoad(backupFolder);
    return finding != kJournalNone && finding != kJournalOtherUnfinished && journal.backupMade;
}

const char* JournalUndoPath() {
    return journal.path;
}

bool JournalBeginUndo() {
    // A finished update's journal is kept in the backup folder: it comes back
    // beside the installation while the undo runs, where an update run finds
    // it and refuses the half-restored installation.
    char here[kPathSize];
    if (!JoinJournalPath(here, g_state.installFolder, kJournalFileName)) {
        return false;
    }
    if (strcmp(here, journal.path) != 0) {
        if (!OsReplaceFile(journal.path, here)) {
            return false;
        }
        memcpy(journal.path, here, sizeof here);
    }
    JournalRecord record = {};
    record.kind = kJournalUndo;
    return Append(record, true);
}

void JournalEndUndo(int unrestored) {
    JournalRecord record = {};
    record.kind = kJournalUndone;
    record.failed = unrestored;
    Append(record, true);
    char kept[kPathSize];
    if (snprintf(kept, sizeof kept, "%s\\Backup\\%s", g_state.installFolder, kJournalFileName) <
            static_cast<int>(sizeof kept) &&
        strcmp(kept, journal.path) != 0) {
        OsReplaceFile(journal.path, kept);
    }
}
