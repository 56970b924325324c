#include "apply/restore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apply/backup.h"
#include "core/file_fingerprint.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/waiting_files.h"
#include "format/fingerprint.h"
#include "format/journal_text.h"
#include "platform/platform.h"

namespace {

// The target a record names: its section's folder + "\" + its destination
// name. False for a section the folder set does not know (its setting gone) or
// a name that would lead out of its folder: nothing is touched for it.
bool TargetOf(const JournalRecord& record, const FolderSet& folders, bool refuseLinks,
              char* target) {
    int id = SectionNamed(record.section);
    return id != kSectionCount &&
           EntryTarget(folders.folders[id], record.destination, refuseLinks, target, kPathSize);
}

// Where the originals an undo or a rollback puts back are: the backup's
// copies (named as the backup names them, and copied back: they stay for a
// later undo), or the run's kept originals (named by entry number, and moved
// back: nothing else needs them).
struct Originals {
    const Journal* journal;   // the kept originals': its folder
    const char* backupFolder; // the backup's, when journal is null
};

bool OriginalOf(const Originals& from, const JournalRecord& record, char* original) {
    if (from.journal) {
        return JournalOriginalPath(from.journal, record.number, original, kPathSize);
    }
    return JoinPath(original, kPathSize, from.backupFolder, BackupName(record.destination));
}

// Puts the original onto the target: the target is its updated or its original
// version, never half. A backup's copy is copied beside the target, flushed and
// renamed onto it; a kept original is renamed onto it. The target then gets
// back the attributes the original had.
bool PutBack(FileWaits* waits, const Originals& from, const char* original, const char* target,
             uint32_t attributes) {
    OsSetNormalAttributes(target);
    if (from.journal) {
        // The kept original is the updater's own file, as a new file is.
        OsSetNormalAttributes(original);
        BeginOwnFile(waits, original);
        bool moved = ReplaceFileWaiting(waits, original, target);
        EndOwnFile(waits);
        if (!moved) {
            return false;
        }
        OsSetAttributes(target, attributes);
        return true;
    }
    char temporary[kPathSize];
    if (!JoinPath(temporary, sizeof temporary, target, kNewFileSuffix) ||
        !CopyFileWaiting(waits, original, temporary)) {
        return false;
    }
    // The copy is on the disk when it returns, with the backup file's
    // attributes: a read-only one could not be removed should the rename fail.
    OsSetNormalAttributes(temporary);
    BeginOwnFile(waits, temporary);
    bool replaced = ReplaceFileWaiting(waits, temporary, target);
    EndOwnFile(waits);
    if (replaced) {
        OsSetAttributes(target, attributes);
        return true;
    }
    uint32_t error = OsLastError();
    OsDeleteFile(temporary);
    OsSetLastError(error);
    return false;
}

// Puts one entry's target back to what it held before the update, only while
// it holds what the update left: a file changed since is the user's (or a
// later update's) and stays as it is. An original is used only when it holds
// exactly the bytes the journal says the target held. On failure *why says
// what kept it (the system's error, when there is one, stays in OsLastError).
bool RestoreEntry(FileWaits* waits, const JournalRecord& record, const FolderSet& folders,
                  const Originals& from, bool refuseLinks, char* target, const char** why) {
    Fingerprint now;
    *why = "its folder is not known, or a link lies on the way to it";
    if (!TargetOf(record, folders, refuseLinks, target)) {
        snprintf(target, kPathSize, "%s|%s", record.section, record.destination);
        return false;
    }
    *why = "it could not be read";
    if (!FingerprintFile(waits, target, &now)) {
        return false;
    }
    if (SameFingerprint(now, record.before)) {
        if (from.journal && record.before.present && OsGetAttributes(target) != record.attributes) {
            // Its attributes were cleared for a change that then failed.
            OsSetAttributes(target, record.attributes);
        }
        return true; // never changed, or already put back
    }
    *why = "it changed since this update (your own work, or a later update), and stays as it is";
    if (!SameFingerprint(now, record.after)) {
        return false;
    }
    *why = "it could not be changed";
    if (!record.before.present) {
        // The update added it.
        OsSetNormalAttributes(target);
        if (DeleteFileWaiting(waits, target)) {
            return true;
        }
        uint32_t error = OsLastError();
        return error == kOsErrorFileNotFound || error == kOsErrorPathNotFound;
    }
    char original[kPathSize];
    Fingerprint held;
    if (!OriginalOf(from, record, original) || !FingerprintFile(waits, original, &held) ||
        !SameFingerprint(held, record.before)) {
        *why = "no copy of what it held before this update is kept";
        return false;
    }
    return PutBack(waits, from, original, target, record.attributes);
}

// The journal's intact lines since the first run that made a backup: entries
// recorded before it were changed before there was a copy, and stay as they
// are (what they were before that run).
struct UndoLines {
    char* text;
    JournalLine* lines;
    size_t count;
};

bool ReadUndoLines(const Journal* journal, bool sinceBackup, UndoLines* undo) {
    uint32_t size = 0;
    undo->text = JournalText(journal, &size);
    undo->lines = nullptr;
    undo->count = 0;
    if (!undo->text) {
        return false;
    }
    // At most one line per CR LF, and one cut short at the end.
    size_t most = 1;
    for (uint32_t i = 0; i < size; ++i) {
        most += undo->text[i] == '\n';
    }
    undo->lines = static_cast<JournalLine*>(malloc(most * sizeof *undo->lines));
    if (!undo->lines) {
        return false;
    }
    bool backupSeen = false;
    size_t offset = 0;
    JournalLine line;
    JournalRecord record;
    while (NextJournalLine(undo->text, size, &offset, &line, &record)) {
        if (line.intact && (backupSeen || !sinceBackup)) {
            undo->lines[undo->count++] = line;
        }
        backupSeen = backupSeen || (line.intact && record.kind == kJournalBackup);
    }
    return true;
}

void FreeUndoLines(UndoLines* undo) {
    free(undo->lines);
    free(undo->text);
}

// Called for each record an undo acts on, the latest first: every "begin" and
// "folder", and the last "entry" of each entry number.
typedef void (*UndoVisitor)(const JournalRecord& record, void* context);

// A check of an entry record's section and destination; 0 for any other line.
uint64_t EntryNameCheck(const UndoLines& undo, size_t i, JournalRecord* record) {
    if (!ParseJournalLine(undo.lines[i].start, undo.lines[i].length, record) ||
        record->kind != kJournalEntry) {
        return 0;
    }
    return JournalNameCheck(record->section, record->destination) | 1; // never 0
}

// The backup keeps the copy of a file as the update first found it (a file
// patched twice, from one build into another and then into the new one, is
// copied once): an undo puts back, for the latest entry of a file, what its
// earliest entry since the backup found, with its attributes. The earlier
// entries then find the file as they found it.
void TakeFirstFound(const UndoLines& undo, const uint64_t* checks, size_t i, JournalRecord* record,
                    JournalRecord* earlier) {
    for (size_t j = 0; j < i; ++j) {
        if (checks[j] == checks[i] &&
            ParseJournalLine(undo.lines[j].start, undo.lines[j].length, earlier) &&
            earlier->number < record->number && strcmp(earlier->section, record->section) == 0 &&
            strcmp(earlier->destination, record->destination) == 0) {
            record->before = earlier->before;
            record->attributes = earlier->attributes;
            return;
        }
    }
}

// sinceBackup: only the records since the first run that made a backup (an
// undo's, from the backup's copies); otherwise every one (a rollback's: each
// run kept its originals, one per entry).
void WalkUndoRecords(const Journal* journal, bool sinceBackup, UndoVisitor visit, void* context) {
    UndoLines undo;
    unsigned char* seen = static_cast<unsigned char*>(calloc(kLastEntryNumber + 1, 1));
    JournalRecord* record = static_cast<JournalRecord*>(malloc(sizeof *record));
    JournalRecord* earlier = static_cast<JournalRecord*>(malloc(sizeof *earlier));
    uint64_t* checks = nullptr;
    if (ReadUndoLines(journal, sinceBackup, &undo) && seen && record && earlier &&
        (!sinceBackup ||
         (checks = static_cast<uint64_t*>(calloc(undo.count + 1, sizeof *checks))))) {
        for (size_t i = 0; checks && i < undo.count; ++i) {
            checks[i] = EntryNameCheck(undo, i, record);
        }
        for (size_t i = undo.count; i-- > 0;) {
            if (!ParseJournalLine(undo.lines[i].start, undo.lines[i].length, record)) {
                continue;
            }
            if (record->kind == kJournalBegin || record->kind == kJournalFolder) {
                visit(*record, context);
            } else if (record->kind == kJournalEntry && record->number > 0 &&
                       record->number <= kLastEntryNumber && !seen[record->number]) {
                seen[record->number] = 1;
                if (checks) {
                    TakeFirstFound(undo, checks, i, record, earlier);
                }
                visit(*record, context);
            }
        }
    }
    FreeUndoLines(&undo);
    free(checks);
    free(earlier);
    free(record);
    free(seen);
}

struct Counting {
    SectionsWalked walked;
    int count;
};

void CountEntry(const JournalRecord& record, void* context) {
    Counting* counting = static_cast<Counting*>(context);
    int id = SectionNamed(record.section);
    if (record.kind == kJournalEntry &&
        (id == kSectionCount || WalksSection(counting->walked, id))) {
        ++counting->count;
    }
}

struct Restoring {
    FileWaits* waits;
    const FolderSet* folders;
    Originals from;
    bool refuseLinks;
    SectionsWalked walked;
    EntryProgress progress;
    const RestoreLog* log;
    int done;
    int unrestored;
};

void RestoreRecord(const JournalRecord& record, void* context) {
    Restoring* restoring = static_cast<Restoring*>(context);
    int id = SectionNamed(record.section);
    if (id != kSectionCount && !WalksSection(restoring->walked, id)) {
        return;
    }
    if (record.kind == kJournalBegin) {
        // A new file the update was making beside its target.
        char target[kPathSize], temporary[kPathSize];
        if (TargetOf(record, *restoring->folders, restoring->refuseLinks, target) &&
            JoinPath(temporary, sizeof temporary, target, kNewFileSuffix)) {
            OsDeleteFile(temporary);
        }
        return;
    }
    if (record.kind == kJournalFolder) {
        // A folder the update made, once the files in it are put back: it
        // goes only when empty (a file of the user's keeps it).
        char folder[kPathSize];
        if (TargetOf(record, *restoring->folders, restoring->refuseLinks, folder) &&
            !OsIsLink(folder)) {
            OsRemoveFolder(folder);
        }
        return;
    }
    char target[kPathSize] = "";
    const char* why = nullptr;
    if (!RestoreEntry(restoring->waits, record, *restoring->folders, restoring->from,
                      restoring->refuseLinks, target, &why)) {
        ++restoring->unrestored;
        if (restoring->log) {
            restoring->log->left(target, why, restoring->log->context);
        }
    }
    ++restoring->done;
    if (restoring->progress) {
        restoring->progress(ShownEntryNumber(restoring->done));
    }
}

struct Pending {
    FileWaits* waits;
    const FolderSet* folders;
    bool refuseLinks;
    SectionsWalked walked;
    int count;
};

void CountPending(const JournalRecord& record, void* context) {
    Pending* pending = static_cast<Pending*>(context);
    int id = SectionNamed(record.section);
    if (record.kind != kJournalEntry ||
        (id != kSectionCount && !WalksSection(pending->walked, id))) {
        return;
    }
    char target[kPathSize];
    Fingerprint now;
    if (!TargetOf(record, *pending->folders, pending->refuseLinks, target) ||
        !FingerprintFile(pending->waits, target, &now) || !SameFingerprint(now, record.before)) {
        ++pending->count;
    }
}

} // namespace

int CountEntriesToPutBack(const Journal* journal, FileWaits* waits, const FolderSet& folders,
                          bool refuseLinks, SectionsWalked walked) {
    Pending pending = {waits, &folders, refuseLinks, walked, 0};
    WalkUndoRecords(journal, true, CountPending, &pending);
    return pending.count;
}

int CountEntriesWithoutCopy(const Journal* journal, FileWaits* waits, const FolderSet& folders,
                            bool refuseLinks, SectionsWalked walked, const RestoreLog* log) {
    UndoLines undo;
    unsigned char* since = static_cast<unsigned char*>(calloc(kLastEntryNumber + 1, 1));
    unsigned char* seen = static_cast<unsigned char*>(calloc(kLastEntryNumber + 1, 1));
    JournalRecord* record = static_cast<JournalRecord*>(malloc(sizeof *record));
    int count = 0;
    if (ReadUndoLines(journal, false, &undo) && since && seen && record) {
        size_t firstBackup = undo.count;
        for (size_t i = 0; i < undo.count; ++i) {
            if (ParseJournalLine(undo.lines[i].start, undo.lines[i].length, record) &&
                record->kind == kJournalBackup) {
                firstBackup = i;
                break;
            }
        }
        // An entry recorded again since the backup has its copy.
        for (size_t i = firstBackup; i < undo.count; ++i) {
            if (ParseJournalLine(undo.lines[i].start, undo.lines[i].length, record) &&
                record->kind == kJournalEntry && record->number > 0 &&
                record->number <= kLastEntryNumber) {
                since[record->number] = 1;
            }
        }
        for (size_t i = firstBackup; i-- > 0;) {
            if (!ParseJournalLine(undo.lines[i].start, undo.lines[i].length, record) ||
                record->kind != kJournalEntry || record->number <= 0 ||
                record->number > kLastEntryNumber || since[record->number] ||
                seen[record->number]) {
                continue;
            }
            seen[record->number] = 1;
            int id = SectionNamed(record->section);
            if (id != kSectionCount && !WalksSection(walked, id)) {
                continue;
            }
            char target[kPathSize];
            Fingerprint now;
            bool found = TargetOf(*record, folders, refuseLinks, target);
            if (found && FingerprintFile(waits, target, &now) &&
                SameFingerprint(now, record->before)) {
                continue; // it holds what it held before the update
            }
            if (!found) {
                snprintf(target, sizeof target, "%s|%s", record->section, record->destination);
            }
            ++count;
            if (log) {
                OsSetLastError(0);
                log->left(target, "this update changed it before it made a backup", log->context);
            }
        }
    }
    FreeUndoLines(&undo);
    free(record);
    free(seen);
    free(since);
    return count;
}

int CountJournalledEntries(const Journal* journal, SectionsWalked walked) {
    Counting counting = {walked, 0};
    WalkUndoRecords(journal, true, CountEntry, &counting);
    return counting.count;
}

int RestoreFromBackup(const Journal* journal, FileWaits* waits, const FolderSet& folders,
                      const char* backupFolder, bool refuseLinks, SectionsWalked walked,
                      EntryProgress progress, const RestoreLog* log) {
    Restoring restoring = {
        waits, &folders, {nullptr, backupFolder}, refuseLinks, walked, progress, log, 0, 0};
    if (progress) {
        progress(0);
    }
    WalkUndoRecords(journal, true, RestoreRecord, &restoring);
    return restoring.unrestored;
}

int RollBackEntries(const Journal* journal, FileWaits* waits, const FolderSet& folders,
                    bool refuseLinks, SectionsWalked walked, const RestoreLog* log) {
    Restoring restoring = {waits, &folders, {journal, nullptr}, refuseLinks, walked, nullptr, log,
                           0,     0};
    WalkUndoRecords(journal, false, RestoreRecord, &restoring);
    return restoring.unrestored;
}
