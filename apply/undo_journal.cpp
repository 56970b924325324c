// The journal's part in an undo: part of the journal, sharing its record.
#include "apply/undo_journal.h"

#include <cstring>

#include "apply/journal_record.h"

#include "core/names.h"
#include "core/paths.h"
#include "core/waiting_files.h"
#include "platform/platform.h"

namespace {

bool IsThisUpdates(JournalFinding finding) {
    return finding == kJournalThisUnfinished || finding == kJournalThisFinished ||
           finding == kJournalThisUndoing;
}

// True when a journal of another update lies at path.
bool OtherJournalAt(const Journal* journal, const char* path) {
    Journal* there = NewJournal(journal->update);
    JournalFinding finding = there ? JournalLoadFile(there, path) : kJournalNone;
    FreeJournal(there);
    return finding == kJournalOtherUnfinished || finding == kJournalOtherFinished;
}

} // namespace

UndoFinding JournalFindForUndo(Journal* journal, const char* installFolder,
                               const char* backupFolder) {
    JournalFinding beside = JournalLoad(journal, installFolder);
    if (IsThisUpdates(beside)) {
        return journal->backupMade ? kUndoReady : kUndoNoBackup;
    }
    bool laterBeside = beside == kJournalOtherUnfinished || beside == kJournalOtherFinished;
    char kept[kPathSize];
    if (!JoinPath(kept, sizeof kept, backupFolder, kJournalFileName) ||
        !IsThisUpdates(JournalLoadFile(journal, kept)) || !journal->backupMade) {
        return kUndoNoBackup;
    }
    return laterBeside ? kUndoLaterUpdate : kUndoReady;
}

bool JournalBeginUndo(Journal* journal, const char* installFolder) {
    if (!JournalIsThisUpdates(journal) || journal->state == kJournalActive) {
        return false; // only this update's journal, found for the undo, is undone
    }
    // A finished update's journal is kept in the backup folder: it comes back
    // beside the installation while the undo runs, where an update run finds
    // it and refuses the half-restored installation.
    char here[kPathSize];
    if (!PathInFolder(here, sizeof here, installFolder, kJournalFileName)) {
        return false;
    }
    if (strcmp(here, journal->path) != 0) {
        if (!OsMoveFile(journal->path, here)) {
            return false;
        }
        memcpy(journal->path, here, sizeof here);
    }
    JournalRecord record = {};
    record.kind = kJournalUndo;
    if (!JournalAppend(journal, record, true)) {
        return false;
    }
    if (journal->state == kJournalUnfinished || journal->state == kJournalComplete) {
        JournalMoveTo(journal, journal->state == kJournalComplete ? kJournalUndoingComplete
                                                                  : kJournalUndoingUnfinished);
    }
    return true;
}

void JournalEndUndo(Journal* journal, FileWaits* waits, int unrestored, const char* backupFolder) {
    JournalRecord record = {};
    record.kind = kJournalUndone;
    record.failed = unrestored;
    if (JournalAppend(journal, record, true) && (journal->state == kJournalUndoingUnfinished ||
                                                 journal->state == kJournalUndoingComplete)) {
        JournalMoveTo(journal, journal->state == kJournalUndoingComplete ? kJournalComplete
                                                                         : kJournalUnfinished);
    }
    if (unrestored == 0) {
        // The originals an unfinished run kept are not needed any more.
        JournalRemoveOriginals(journal, waits);
    }
    char kept[kPathSize];
    if (JoinPath(kept, sizeof kept, backupFolder, kJournalFileName) &&
        strcmp(kept, journal->path) != 0 && !OtherJournalAt(journal, kept) &&
        ReplaceFileWaiting(waits, journal->path, kept)) {
        memcpy(journal->path, kept, sizeof kept);
    }
}
