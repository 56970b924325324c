#include "apply/restore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apply/backup.h"
#include "apply/journal.h"
#include "core/update_state.h"
#include "core/waiting_files.h"
#include "format/journal_text.h"
#include "platform/platform.h"

namespace {

const int kEntryCount = 32768;

bool RestoreEntry(const JournalRecord& record);

// Walks the last record of each entry the journal holds, the latest entry
// first, putting each back when restore is set (counting in *unrestored what
// could not be); returns how many entries it walked.
int WalkEntryRecords(bool restore, int* unrestored) {
    uint32_t size = 0;
    char* text = ReadJournalText(JournalUndoPath(), &size);
    if (!text) {
        return 0;
    }
    // Line starts, so the journal can be walked backwards.
    size_t lines = 0;
    for (uint32_t i = 0; i < size; ++i) {
        lines += text[i] == '\n';
    }
    char** starts = static_cast<char**>(malloc((lines + 1) * sizeof *starts));
    unsigned char* seen = static_cast<unsigned char*>(calloc(kEntryCount, 1));
    JournalRecord* record = static_cast<JournalRecord*>(malloc(sizeof *record));
    int visited = 0;
    if (starts && seen && record) {
        size_t count = 0;
        for (char* line = text; line < text + size;) {
            char* end = strstr(line, "\r\n");
            if (!end) {
                break; // a line cut short by a crash
            }
            *end = 0;
            starts[count++] = line;
            line = end + 2;
        }
        // Entries recorded before the first run that made a backup were
        // changed before there was one: they have no copy, and stay as they
        // are (what they were before that run).
        size_t firstBackup = count;
        for (size_t i = 0; i < count && firstBackup == count; ++i) {
            if (ParseJournalLine(starts[i], strlen(starts[i]), record) &&
                record->kind == kJournalBackup) {
                firstBackup = i;
            }
        }
        for (size_t i = count; i-- > firstBackup + 1;) {
            if (!ParseJournalLine(starts[i], strlen(starts[i]), record)) {
                continue;
            }
            if (record->kind == kJournalBegin && restore) {
                // A new file the update was making beside its target.
                char temporary[kPathSize];
                if (snprintf(temporary, sizeof temporary, "%sTemp", record->target) < kPathSize) {
                    OsDeleteFile(temporary);
                }
            }
            if (record->kind == kJournalEntry && record->number > 0 &&
                record->number < kEntryCount && !seen[record->number]) {
                seen[record->number] = 1;
                ++visited;
                if (restore) {
                    *unrestored += RestoreEntry(*record) ? 0 : 1;
                    g_state.entryNumber =
                        static_cast<int16_t>(visited < INT16_MAX ? visited : INT16_MAX);
                }
            }
        }
    }
    free(record);
    free(seen);
    free(starts);
    free(text);
    return visited;
}

// Copies the backup's copy beside the target, flushes it and renames it onto
// the target: the target is its updated or its original version, never half.
bool PutBack(const char* copy, const char* target) {
    char temporary[kPathSize];
    if (snprintf(temporary, sizeof temporary, "%sTemp", target) >= kPathSize ||
        !CopyFileWaiting(copy, temporary)) {
        return false;
    }
    OsFile file = OsFileOpenWrite(temporary);
    bool flushed = file != kOsNoFile && OsFileFlush(file);
    if (file != kOsNoFile) {
        OsFileClose(file);
    }
    OsSetNormalAttributes(target);
    if (flushed && ReplaceFileWaiting(temporary, target)) {
        return true;
    }
    OsDeleteFile(temporary);
    return false;
}

bool RestoreEntry(const JournalRecord& record) {
    Fingerprint now;
    if (!FingerprintFile(record.target, &now)) {
        return false;
    }
    if (SameFingerprint(now, record.before)) {
        return true; // never changed, or already put back
    }
    if (!record.before.present) {
        // The update added it.
        OsSetNormalAttributes(record.target);
        if (DeleteFileWaiting(record.target)) {
            return true;
        }
        uint32_t error = OsLastError();
        return error == kOsErrorFileNotFound || error == kOsErrorPathNotFound;
    }
    char copy[kPathSize];
    Fingerprint held;
    return snprintf(copy, sizeof copy, "%s%s", g_state.backupFolder,
                    BackupName(record.destination)) < kPathSize &&
           FingerprintFile(copy, &held) && SameFingerprint(held, record.before) &&
           PutBack(copy, record.target);
}

} // namespace

int CountJournalledEntries() {
    int unrestored = 0;
    return WalkEntryRecords(false, &unrestored);
}

int RestoreFromBackup() {
    int unrestored = 0;
    g_state.entryNumber = 0;
    WalkEntryRecords(true, &unrestored);
    return unrestored;
}
