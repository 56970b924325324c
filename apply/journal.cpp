#include "apply/journal.h"

#include "apply/journal_record.h"

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apply/folder_files.h"
#include "core/file_names.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/waiting_files.h"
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

bool IsMainExecutable(const JournalRecord& record) {
    return strcmp(record.section, "Core") == 0 &&
           SameFileName(record.destination, kMainExecutableName);
}

// What an entry's record ("entry", "done") says of it; any other record says
// nothing of entries.
void TakeEntryRecord(Journal* journal, const JournalRecord& record) {
    if (record.number < 1 || record.number > kLastEntryNumber) {
        return;
    }
    JournalEntry& entry = journal->entries[record.number];
    if (record.kind == kJournalEntry) {
        entry.state = kEntryRecorded;
        entry.nameCheck = JournalNameCheck(record.section, record.destination);
        entry.before = record.before;
        entry.after = record.after;
        if (record.number > journal->lastClaimed) {
            journal->lastClaimed = record.number;
        }
        if (IsMainExecutable(record)) {
            journal->mainRecorded = true;
            journal->mainBefore = record.before;
            journal->mainAfter = record.after;
        }
    } else if (record.kind == kJournalDone && entry.state == kEntryRecorded) {
        entry.state = kEntryDone;
    }
}

// The moves of journal_record.h's table.
bool MoveAllowed(JournalState from, JournalState to) {
    switch (to) {
    case kJournalEmpty:
        return true;
    case kJournalOthers:
        return from == kJournalEmpty;
    case kJournalUnfinished:
        return from == kJournalEmpty || from == kJournalActive || from == kJournalUndoingUnfinished;
    case kJournalComplete:
        return from == kJournalEmpty || from == kJournalActive || from == kJournalUndoingComplete;
    case kJournalUndoingUnfinished:
        return from == kJournalEmpty || from == kJournalUnfinished;
    case kJournalUndoingComplete:
        return from == kJournalEmpty || from == kJournalComplete;
    case kJournalActive:
        return from == kJournalEmpty || from == kJournalUnfinished ||
               from == kJournalUndoingUnfinished;
    }
    return false;
}

// What must hold of a journal in state, listed where every move checks it.
bool StateHolds(const Journal* journal, JournalState state) {
    const int claimed = journal->lastClaimed;
    if (claimed < 0 || claimed > kLastEntryNumber ||
        (claimed != 0 && journal->entries[claimed].state == kEntryNotStarted)) {
        return false;
    }
    if (!journal->validLines && journal->validSize != 0) {
        return false;
    }
    // Only a run that appends holds the journal open and keeps originals.
    if (state != kJournalActive && (journal->file != kOsNoFile || journal->originals[0] != 0)) {
        return false;
    }
    switch (state) {
    case kJournalEmpty:
        // Nothing is known: no lines, no claims, no backup, no main executable.
        return !journal->validLines && claimed == 0 && !journal->backupMade &&
               !journal->mainRecorded;
    case kJournalOthers:
        // Another update's lines and records are never taken as this one's.
        return journal->path[0] != 0 && !journal->validLines && claimed == 0 &&
               !journal->mainRecorded;
    case kJournalUnfinished:
    case kJournalComplete:
    case kJournalUndoingUnfinished:
    case kJournalUndoingComplete:
        return journal->path[0] != 0;
    case kJournalActive:
        // Its file is named; the originals, when known, are a folder's.
        return journal->path[0] != 0 &&
               (journal->originals[0] == 0 ||
                journal->originals[strlen(journal->originals) - 1] == '\\');
    }
    return false;
}

bool IsActive(const Journal* journal) {
    return JournalIsActive(journal);
}

void ReleaseJournal(Journal* journal) {
    if (journal->file != kOsNoFile) {
        OsFileClose(journal->file);
        journal->file = kOsNoFile;
    }
}

// This run stops appending: the journal's file is let go, and its originals
// are no longer this run's to keep.
void LeaveActive(Journal* journal, JournalState to) {
    ReleaseJournal(journal);
    journal->originals[0] = 0;
    JournalMoveTo(journal, to);
}

// The originals folder beside the journal at journal->path.
bool OriginalsFolderOf(const Journal* journal, char* folder) {
    const char* slash = strrchr(journal->path, '\\');
    size_t length = slash ? static_cast<size_t>(slash - journal->path) + 1 : 0;
    if (length == 0) {
        return false;
    }
    char parent[kPathSize];
    memcpy(parent, journal->path, length);
    parent[length] = 0;
    return JoinPath(folder, kPathSize, parent, kOriginalsFolderName, "\\");
}

// Empties and removes the originals folder: nothing needs what it holds.
void RemoveOriginals(FileWaits* waits, const char* folder) {
    if (folder[0] == 0 || OsIsLink(folder)) {
        return;
    }
    DeleteFilesExcept(folder, "", nullptr, waits);
    char bare[kPathSize];
    size_t length = strlen(folder);
    memcpy(bare, folder, length - 1);
    bare[length - 1] = 0;
    OsRemoveFolder(bare);
}

// Makes the originals folder ready for this run; an earlier update's leftover
// (emptyFirst) is emptied. The folder stays unknown when it cannot be made, or
// when it is a link and the run refuses them.
void PrepareOriginals(Journal* journal, FileWaits* waits, bool emptyFirst, bool asCopy) {
    char folder[kPathSize];
    journal->originals[0] = 0;
    if (!OriginalsFolderOf(journal, folder)) {
        return;
    }
    char bare[kPathSize];
    size_t length = strlen(folder);
    memcpy(bare, folder, length - 1);
    bare[length - 1] = 0;
    if (asCopy && PathCrossesLink(bare)) {
        return;
    }
    if (emptyFirst) {
        RemoveOriginals(waits, folder);
    }
    if (asCopy ? !OsCreateProtectedFolder(bare) : !OsCreateFolder(bare)) {
        // One that stands already holds the originals of this unfinished
        // update; the copy takes it only where no one else may change it (an
        // earlier run's, made before the installation was locked down).
        if (OsLastError() != kOsErrorAlreadyExists || (asCopy && !OsFolderIsProtected(bare))) {
            return;
        }
    }
    memcpy(journal->originals, folder, strlen(folder) + 1);
}

// Forgets everything loaded, keeping the update's identity.
void Forget(Journal* journal) {
    ReleaseJournal(journal);
    free(journal->validLines);
    uint64_t update = journal->update;
    // Only entries up to the highest claimed one were ever written: the rest
    // of the table (megabytes, for the largest entry number) stays as calloc
    // left it, and untouched pages are never faulted in.
    int claimed = journal->lastClaimed >= 0 && journal->lastClaimed <= kLastEntryNumber
                      ? journal->lastClaimed
                      : kLastEntryNumber;
    size_t written =
        offsetof(Journal, entries) + sizeof(JournalEntry) * static_cast<size_t>(claimed + 1);
    bool refusedMove = journal->refusedMove;
    memset(journal, 0, written);
    journal->update = update;
    journal->refusedMove = refusedMove;
    journal->file = kOsNoFile;
    JournalMoveTo(journal, kJournalEmpty);
}

// The whole journal at path as text (terminated), or null: none, unreadable,
// or too large to be one this updater wrote.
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

} // namespace

bool JournalMoveTo(Journal* journal, JournalState to) {
    bool allowed = MoveAllowed(journal->state, to) && StateHolds(journal, to);
    assert(allowed);
    if (!allowed) {
        journal->refusedMove = true;
        return false;
    }
    journal->state = to;
    return true;
}

bool JournalStateHolds(const Journal* journal) {
    return !journal->refusedMove && StateHolds(journal, journal->state);
}

bool JournalIsThisUpdates(const Journal* journal) {
    return journal->state != kJournalEmpty && journal->state != kJournalOthers;
}

bool JournalIsActive(const Journal* journal) {
    return journal && journal->state == kJournalActive;
}

uint64_t JournalUpdateId(const Journal* journal) {
    return journal->update;
}

bool JournalRecordsMainExecutable(const Journal* journal) {
    return JournalIsThisUpdates(journal) && journal->mainRecorded;
}

char* JournalText(const Journal* journal, uint32_t* size) {
    return ReadJournalText(journal->path, size);
}

Journal* NewJournal(uint64_t update) {
    Journal* journal = static_cast<Journal*>(calloc(1, sizeof(Journal)));
    if (journal) {
        journal->update = update;
        journal->file = kOsNoFile;
    }
    return journal;
}

void FreeJournal(Journal* journal) {
    if (journal) {
        Forget(journal);
        free(journal);
    }
}

namespace {

// Forces the lines written to the journal's file to the disk: through the
// run's handle, or by the file's name when the run holds none.
bool FlushRecords(Journal* journal) {
    if (journal->file != kOsNoFile) {
        return OsFileFlush(journal->file);
    }
    OsFile file = OsFileOpenWriteExisting(journal->path);
    bool flushed = file != kOsNoFile && OsFileFlush(file);
    OsFileClose(file);
    return flushed;
}

} // namespace

bool JournalAppend(Journal* journal, const JournalRecord& record, bool durable) {
    // After a line cut short, a line end of its own first: the damaged line
    // then reads as one (and is ignored), and this record as the next.
    char line[2 + kJournalLineSize];
    size_t start = journal->lineCut ? 0 : 2;
    memcpy(line, "\r\n", 2);
    size_t length = FormatJournalLine(record, line + 2, sizeof line - 2);
    if (length == 0) {
        return false;
    }
    const char* bytes = line + start;
    length += 2 - start;
    bool ok;
    if (journal->file != kOsNoFile) {
        ok = WriteAll(journal->file, bytes, length);
    } else {
        OsFile file = OsFileOpenAppend(journal->path);
        if (file == kOsNoFile) {
            return false;
        }
        ok = WriteAll(file, bytes, length);
        OsFileClose(file);
    }
    ok = ok && (!durable || FlushRecords(journal));
    journal->lineCut = !ok;
    return ok;
}

JournalFinding JournalLoad(Journal* journal, const char* installFolder) {
    char path[kPathSize];
    if (!PathInFolder(path, sizeof path, installFolder, kJournalFileName)) {
        Forget(journal);
        return kJournalNone;
    }
    return JournalLoadFile(journal, path);
}

JournalFinding JournalLoadFile(Journal* journal, const char* path) {
    Forget(journal);
    if (strlen(path) >= sizeof journal->path) {
        return kJournalNone;
    }
    memcpy(journal->path, path, strlen(path) + 1);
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
    bool first = true, thisUpdate = false, other = false, otherChanged = false,
         otherFinished = false, backup = false, finished = false, undoing = false,
         usersLeft = false;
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
            thisUpdate = record.update == journal->update;
            other = !thisUpdate;
            first = false;
        } else if (other) {
            otherChanged = otherChanged || record.kind == kJournalEntry;
            backup = backup || record.kind == kJournalBackup;
            if (record.kind == kJournalFinished) {
                otherFinished = record.failed == 0;
            }
        } else {
            backup = backup || record.kind == kJournalBackup;
            // A run that ended with failed entries has not finished the
            // update: the next run applies what is not done yet.
            finished = record.kind == kJournalFinished ? record.failed == 0 : finished;
            undoing = record.kind == kJournalUndo || (undoing && record.kind != kJournalUndone);
            // Until a later run changes anything or ends otherwise.
            usersLeft =
                record.kind == kJournalUsersLeft ||
                (usersLeft && record.kind != kJournalEntry && record.kind != kJournalFinished &&
                 record.kind != kJournalRollback && record.kind != kJournalUndo);
            TakeEntryRecord(journal, record);
        }
        if (thisUpdate) {
            memcpy(journal->validLines + journal->validSize, line.start, line.length + 2);
            journal->validSize += line.length + 2;
        }
    }
    free(text);
    if (thisUpdate) {
        journal->backupMade = backup;
        journal->usersLeft = usersLeft && !undoing;
        JournalMoveTo(journal, undoing
                                   ? finished ? kJournalUndoingComplete : kJournalUndoingUnfinished
                               : finished ? kJournalComplete
                                          : kJournalUnfinished);
        if (undoing) {
            return kJournalThisUndoing;
        }
        return finished ? kJournalThisFinished : kJournalThisUnfinished;
    }
    Forget(journal);
    memcpy(journal->path, path, strlen(path) + 1);
    if (!other) {
        return kJournalNone;
    }
    journal->backupMade = backup;
    JournalMoveTo(journal, kJournalOthers);
    return otherChanged && !otherFinished ? kJournalOtherUnfinished : kJournalOtherFinished;
}

bool JournalKnowsMainExecutable(const Journal* journal, const Fingerprint& main) {
    return JournalIsThisUpdates(journal) && journal->mainRecorded &&
           (SameFingerprint(main, journal->mainAfter) ||
            SameFingerprint(main, journal->mainBefore));
}

bool JournalBackupMade(const Journal* journal) {
    const JournalState state = journal->state;
    return (state == kJournalUnfinished || state == kJournalUndoingUnfinished ||
            state == kJournalActive) &&
           journal->backupMade;
}

bool JournalBegin(Journal* journal, FileWaits* waits, const char* installFolder,
                  const char* backupFolder, bool backupNow, bool asCopy) {
    if (journal->state == kJournalActive) {
        LeaveActive(journal, kJournalUnfinished); // begun again
    }
    char path[kPathSize];
    if (!PathInFolder(path, sizeof path, installFolder, kJournalFileName)) {
        return false;
    }
    bool resume =
        (journal->state == kJournalUnfinished || journal->state == kJournalUndoingUnfinished) &&
        strcmp(path, journal->path) == 0;
    if (!resume) {
        // Another update's journal whose copies this run leaves in place goes
        // with them, where that update's undo finds it; any other gives way to
        // this run's.
        bool earlierCopies = journal->backupMade && (journal->state == kJournalOthers ||
                                                     journal->state == kJournalComplete ||
                                                     journal->state == kJournalUndoingComplete);
        char kept[kPathSize];
        if (earlierCopies && !backupNow &&
            JoinPath(kept, sizeof kept, backupFolder, kJournalFileName)) {
            ReplaceFileWaiting(waits, path, kept);
        }
        // A fresh run: nothing of an earlier journal counts.
        Forget(journal);
        memcpy(journal->path, path, sizeof path);
    }
    char temporary[kPathSize];
    if (!JoinPath(temporary, sizeof temporary, journal->path, kNewFileSuffix)) {
        return false;
    }
    // The copy's journal is protected from its creation; a temporary a crash
    // left keeps rights of its own, so it goes first.
    OsFile file = kOsNoFile;
    if (!asCopy) {
        file = CreateWaiting(waits, temporary);
    } else if (OsGetAttributes(temporary) == kOsNoAttributes ||
               DeleteFileWaiting(waits, temporary)) {
        file = OsFileCreateProtected(temporary);
    }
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
    bool backupRecorded = false;
    if (ok && backupNow && !journal->backupMade) {
        JournalRecord backup = {};
        backup.kind = kJournalBackup;
        ok = WriteRecord(file, backup);
        backupRecorded = ok;
    }
    ok = ok && OsFileFlush(file);
    OsFileClose(file);
    BeginOwnFile(waits, temporary);
    ok = ok && ReplaceFileWaiting(waits, temporary, journal->path);
    EndOwnFile(waits);
    if (!ok) {
        OsDeleteFile(temporary);
        return false;
    }
    journal->backupMade = journal->backupMade || backupRecorded;
    if (!JournalMoveTo(journal, kJournalActive)) {
        return false;
    }
    PrepareOriginals(journal, waits, !resume, asCopy);
    // Held for the records to come; should it not open, each record opens it.
    // Opened to append: a name that has become a second name of another file
    // since the rename above gives its place to a new file, which the records
    // to come then begin; the held handle never changes file afterwards.
    journal->file = OsFileOpenAppend(journal->path);
    return true;
}

uint64_t JournalNameCheck(const char* section, const char* name) {
    CheckHashState state;
    CheckHashStart(&state);
    CheckHashAdd(&state, reinterpret_cast<const unsigned char*>(section), strlen(section));
    CheckHashAdd(&state, reinterpret_cast<const unsigned char*>("|"), 1);
    CheckHashAdd(&state, reinterpret_cast<const unsigned char*>(name), strlen(name));
    return CheckHashEnd(&state);
}

const JournalEntry* JournalClaimOf(const Journal* journal, int number, const char* section,
                                   const char* name) {
    if (!IsActive(journal) || number < 1 || number > kLastEntryNumber) {
        return nullptr;
    }
    const JournalEntry& entry = journal->entries[number];
    if (entry.state == kEntryNotStarted || entry.nameCheck != JournalNameCheck(section, name)) {
        return nullptr;
    }
    return &entry;
}

namespace {

// The first entry from number on, stepping by step, claimed on the name whose
// check is nameCheck; 0 at one claimed on another name, or past the claims.
int ClaimOnName(const Journal* journal, int number, int step, uint64_t nameCheck) {
    for (; number >= 1 && number <= journal->lastClaimed; number += step) {
        const JournalEntry& entry = journal->entries[number];
        if (entry.state != kEntryNotStarted) {
            return entry.nameCheck == nameCheck ? number : 0;
        }
    }
    return 0;
}

} // namespace

int JournalNextClaimOn(const Journal* journal, int number, const char* section, const char* name) {
    if (!IsActive(journal) || number < 0 || number >= journal->lastClaimed) {
        return 0;
    }
    return ClaimOnName(journal, number + 1, 1, JournalNameCheck(section, name));
}

int JournalPreviousClaimOn(const Journal* journal, int number, const char* section,
                           const char* name) {
    if (!IsActive(journal) || number <= 1 || journal->lastClaimed == 0) {
        return 0;
    }
    int from = number - 1 < journal->lastClaimed ? number - 1 : journal->lastClaimed;
    return ClaimOnName(journal, from, -1, JournalNameCheck(section, name));
}

bool JournalRecordEntry(Journal* journal, int number, int flag, const char* section,
                        const char* name, uint32_t attributes, const Fingerprint& before,
                        const Fingerprint& after) {
    if (!IsActive(journal)) {
        return true;
    }
    JournalRecord record = {};
    record.kind = kJournalEntry;
    record.number = number;
    record.flag = flag;
    record.attributes = attributes;
    record.before = before;
    record.after = after;
    snprintf(record.section, sizeof record.section, "%s", section);
    snprintf(record.destination, sizeof record.destination, "%s", name);
    if (!JournalAppend(journal, record, false)) {
        return false;
    }
    TakeEntryRecord(journal, record);
    return true;
}

bool JournalFlush(Journal* journal) {
    if (!IsActive(journal)) {
        return true;
    }
    bool flushed = FlushRecords(journal);
    // As after a failed write: the next record begins a line of its own.
    journal->lineCut = journal->lineCut || !flushed;
    return flushed;
}

void JournalNoteBegin(Journal* journal, int number, const char* section, const char* name) {
    if (!IsActive(journal)) {
        return;
    }
    JournalRecord record = {};
    record.kind = kJournalBegin;
    record.number = number;
    snprintf(record.section, sizeof record.section, "%s", section);
    snprintf(record.destination, sizeof record.destination, "%s", name);
    JournalAppend(journal, record, false);
}

bool JournalRecordFolder(Journal* journal, int number, const char* section, const char* name) {
    if (!IsActive(journal)) {
        return true;
    }
    JournalRecord record = {};
    record.kind = kJournalFolder;
    record.number = number;
    snprintf(record.section, sizeof record.section, "%s", section);
    snprintf(record.destination, sizeof record.destination, "%s", name);
    return JournalAppend(journal, record, true);
}

void JournalMarkDone(Journal* journal, int number) {
    if (!IsActive(journal)) {
        return;
    }
    JournalRecord record = {};
    record.kind = kJournalDone;
    record.number = number;
    // Not flushed: a run that misses it finds the target's new fingerprint
    // instead, and the next record's flush takes it to the disk.
    JournalAppend(journal, record, false);
    TakeEntryRecord(journal, record);
}

bool JournalOriginalPath(const Journal* journal, int number, char* path, size_t size) {
    if (!IsActive(journal) || journal->originals[0] == 0) {
        return false;
    }
    int length = snprintf(path, size, "%s%d", journal->originals, number);
    return length > 0 && static_cast<size_t>(length) < size;
}

void JournalRemoveOriginals(const Journal* journal, FileWaits* waits) {
    char folder[kPathSize];
    if (OriginalsFolderOf(journal, folder)) {
        RemoveOriginals(waits, folder);
    }
}

void JournalBeginRollback(Journal* journal) {
    if (!IsActive(journal)) {
        return;
    }
    JournalRecord record = {};
    record.kind = kJournalRollback;
    JournalAppend(journal, record, true);
    // The put-back reads the journal's lines, which a file held open for
    // writing would refuse.
    ReleaseJournal(journal);
}

void JournalEndRollback(Journal* journal, FileWaits* waits, int unrestored) {
    if (!IsActive(journal)) {
        return;
    }
    JournalRecord record = {};
    record.kind = kJournalRolledBack;
    record.failed = unrestored;
    JournalAppend(journal, record, true);
    if (unrestored == 0) {
        // Every target holds what it held before the update: the originals
        // are either back in place or the very bytes the targets hold.
        RemoveOriginals(waits, journal->originals);
    }
}

void JournalFinishLeavingUsers(Journal* journal, FileWaits* waits, int left) {
    if (!IsActive(journal)) {
        return;
    }
    // The installation's part is whole and never put back: its originals go,
    // as at a finished run's end, once every change is on the disk.
    JournalFlush(journal);
    RemoveOriginals(waits, journal->originals);
    JournalRecord record = {};
    record.kind = kJournalUsersLeft;
    record.failed = left;
    JournalAppend(journal, record, true);
    LeaveActive(journal, kJournalUnfinished);
}

bool JournalLeftUsersOnly(const Journal* journal) {
    return journal && JournalIsThisUpdates(journal) && journal->usersLeft;
}

void JournalFinish(Journal* journal, FileWaits* waits, int failed, const char* backupFolder) {
    if (!IsActive(journal)) {
        return;
    }
    if (failed == 0) {
        // The last "done" lines were written without a flush, and the last
        // change's rename was not written through: the flush takes both to
        // the disk before any original is let go, and before the journal is
        // moved, which renames only what is whole there.
        JournalFlush(journal);
        // Before the journal leaves: a run killed in between finds the update
        // unfinished, finishes it again, and comes back here.
        RemoveOriginals(waits, journal->originals);
    }
    JournalRecord record = {};
    record.kind = kJournalFinished;
    record.failed = failed;
    if (failed != 0) {
        JournalAppend(journal, record, true); // and it stays for the run that finishes the update
        LeaveActive(journal, kJournalUnfinished);
        return;
    }
    LeaveActive(journal, kJournalComplete);
    // Nothing is left to finish: the install folder is left as the update
    // found it, in one step, before "finished" is written (a run killed in
    // between finds its update unfinished and finishes it again). The record
    // of a run that made a backup stays with the backup it speaks of.
    char kept[kPathSize];
    if (journal->backupMade) {
        if (JoinPath(kept, sizeof kept, backupFolder, kJournalFileName) &&
            ReplaceFileWaiting(waits, journal->path, kept)) {
            memcpy(journal->path, kept, sizeof kept);
            JournalAppend(journal, record, true);
            return;
        }
    } else if (DeleteFileWaiting(waits, journal->path)) {
        return;
    }
    // It cannot leave: it stays, and says the update is finished, so that it
    // blocks nothing and an undo still finds it.
    JournalAppend(journal, record, true);
}
