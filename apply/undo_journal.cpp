#include "apply/undo_journal.h"

#include <cstring>

#include "core/names.h"
#include "core/paths.h"
#include "platform/platform.h"

bool JournalFindForUndo(Journal* journal, const char* installFolder, const char* backupFolder) {
    JournalFinding finding = JournalLoad(journal, installFolder);
    if (finding == kJournalThisUnfinished || finding == kJournalThisUndoing) {
        return journal->backupMade;
    }
    // There it is finished, whether or not "finished" made it in before a crash.
    finding = JournalLoad(journal, backupFolder);
    return finding != kJournalNone && finding != kJournalOtherUnfinished && journal->backupMade;
}

bool JournalBeginUndo(Journal* journal, const char* installFolder) {
    // A finished update's journal is kept in the backup folder: it comes back
    // beside the installation while the undo runs, where an update run finds
    // it and refuses the half-restored installation.
    char here[kPathSize];
    if (!PathInFolder(here, sizeof here, installFolder, kJournalFileName)) {
        return false;
    }
    if (strcmp(here, journal->path) != 0) {
        if (!OsReplaceFile(journal->path, here)) {
            return false;
        }
        memcpy(journal->path, here, sizeof here);
    }
    JournalRecord record = {};
    record.kind = kJournalUndo;
    return JournalAppend(journal, record, true);
}

void JournalEndUndo(Journal* journal, int unrestored, const char* backupFolder) {
    JournalRecord record = {};
    record.kind = kJournalUndone;
    record.failed = unrestored;
    JournalAppend(journal, record, true);
    char kept[kPathSize];
    if (JoinPath(kept, sizeof kept, backupFolder, kJournalFileName) &&
        strcmp(kept, journal->path) != 0) {
        OsReplaceFile(journal->path, kept);
    }
}
