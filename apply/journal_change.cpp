// One change of an entry's target, in the one order that a kill or a power
// loss at any step leaves the target its old or its new version and the
// journal able to tell which: part of the journal, sharing its record.
#include "apply/journal.h"

#include "apply/journal_record.h"
#include "core/file_fingerprint.h"
#include "core/waiting_files.h"
#include "platform/platform.h"

namespace {

// Records the change about to be made to the target, and takes the record and
// the new file (if any) to the disk before the change. The record is written
// first and the new file flushed before the journal: on a journaling file
// system the file's flush commits the journal's new length with its own, and
// the journal's flush then only writes its line (one commit for both, where
// each flush made one). *present: the target is there now.
bool RecordChange(Journal* journal, FileWaits* waits, const TargetChange& change, bool* present) {
    Fingerprint before;
    uint32_t attributes = OsGetAttributes(change.target);
    *present = attributes != kOsNoAttributes;
    return FingerprintFile(waits, change.target, &before) &&
           JournalRecordEntry(journal, change.number, change.flag, change.section, change.name,
                              attributes == kOsNoAttributes ? 0 : attributes, before,
                              change.after) &&
           (!change.newFile || FlushFileWaiting(waits, change.newFile)) && JournalFlush(journal);
}

// Keeps the target as it is now in the originals folder, for a run that ends
// with failed entries to put it back: a second name for the same file where
// the volume allows one (no byte copied, and the target is never absent),
// otherwise a flushed copy. Nothing to keep for a target that is not there
// (present false), nor without a journal (nothing could be put back). False
// when it cannot be kept: the target must not change.
bool KeepOriginal(const Journal* journal, FileWaits* waits, const TargetChange& change,
                  bool present) {
    if (!present || !JournalIsActive(journal)) {
        return true;
    }
    char kept[kPathSize];
    if (!JournalOriginalPath(journal, change.number, kept, sizeof kept)) {
        OsSetLastError(kOsErrorAccessDenied);
        return false;
    }
    if (OsLinkFile(change.target, kept)) {
        return true;
    }
    if (OsLastError() == kOsErrorAlreadyExists) {
        // An earlier run's, of this entry: the target is what counts now.
        OsSetNormalAttributes(kept);
        OsDeleteFile(kept);
        if (OsLinkFile(change.target, kept)) {
            return true;
        }
    }
    // Another volume (a users' folder), or a file system without links: a
    // copy, on the disk when the copy returns.
    if (!CopyFileWaiting(waits, change.target, kept)) {
        uint32_t error = OsLastError();
        OsDeleteFile(kept);
        OsSetLastError(error);
        return false;
    }
    return true;
}

bool ChangeTarget(Journal* journal, FileWaits* waits, const TargetChange& change) {
    bool present = false;
    if (!RecordChange(journal, waits, change, &present)) {
        return false;
    }
    // Normal first: the kept name shares the file's attributes, and a
    // read-only original could not be moved back over its target; the
    // journal holds the attributes it had.
    OsSetNormalAttributes(change.target);
    if (!KeepOriginal(journal, waits, change, present)) {
        return false;
    }
    if (change.newFile) {
        // Not written through: the file system keeps names in order, so the
        // next flush (the next change's, the journal's at the run's end) takes
        // it to the disk, and until then a power loss finds the target as the
        // record says it was before.
        if (!ReplaceFileInOrderWaiting(waits, change.newFile, change.target)) {
            return false;
        }
    } else if (!DeleteFileWaiting(waits, change.target)) {
        // A file that is already gone is what a delete wants.
        uint32_t error = OsLastError();
        if (error != kOsErrorFileNotFound && error != kOsErrorPathNotFound) {
            return false;
        }
    }
    JournalMarkDone(journal, change.number);
    return true;
}

} // namespace

bool JournalChangeTarget(Journal* journal, FileWaits* waits, const TargetChange& change) {
    // What holds the new file is a scanner reading it: waited for on the
    // file's own budget.
    BeginOwnFile(waits, change.newFile);
    bool changed = ChangeTarget(journal, waits, change);
    EndOwnFile(waits);
    return changed;
}
