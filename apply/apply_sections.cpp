#include "apply/apply_sections.h"

#include <cstdint>
#include <cstring>

#include "apply/backup.h"
#include "apply/patch.h"
#include "core/file_fingerprint.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/waiting_files.h"
#include "package/expand_file.h"
#include "platform/platform.h"

namespace {

// What every entry of one walk shares.
struct Walk {
    const WorkFiles* work;
    const char* backupFolder; // null: no backup
    Journal* journal;         // null: no journal
    FileWaits* waits;
    bool refuseLinks;
    EntryProgress progress; // null: none
};

// The entry being applied: what the journal needs to record its change.
struct Entry {
    const Walk* walk;
    int number;
    int flag;
    const char* section;
    const char* name;
    const char* target;
};

// The backup keeps one copy per name: the file as the update found it. An
// entry of a file an earlier entry of this update changed already (a patch
// of one build into another, then into the new one) finds it changed: its
// copy would replace the original's.
void BackUp(const Entry& entry) {
    if (entry.walk->backupFolder &&
        !JournalPreviousClaimOn(entry.walk->journal, entry.number, entry.section, entry.name)) {
        BackupFile(entry.walk->waits, entry.walk->backupFolder, entry.target, entry.name);
    }
}

// Changes the entry's target to newFile, complete beside it (null: deletes
// it), whose fingerprint is after; the journal (apply/journal.h) owns the
// order of the record, the flushes, the original kept and the change.
bool ChangeTarget(const Entry& entry, const char* newFile, const Fingerprint& after) {
    TargetChange change = {entry.number, entry.flag, entry.section, entry.name,
                           entry.target, newFile,    after};
    return JournalChangeTarget(entry.walk->journal, entry.walk->waits, change);
}

bool Replace(const Entry& entry, const char* packed) {
    BackUp(entry);
    JournalNoteBegin(entry.walk->journal, entry.number, entry.section, entry.name);
    char temporary[kPathSize];
    if (!JoinPath(temporary, sizeof temporary, entry.target, kNewFileSuffix)) {
        return false;
    }
    Fingerprint expanded;
    if (ExpandFile(entry.walk->waits, packed, temporary, &expanded) &&
        ChangeTarget(entry, temporary, expanded)) {
        return true;
    }
    uint32_t error = OsLastError(); // the reason, not the clean-up's
    OsDeleteFile(temporary);
    OsSetLastError(error);
    return false;
}

bool Delete(const Entry& entry) {
    BackUp(entry);
    return ChangeTarget(entry, nullptr, AbsentFingerprint());
}

// A patch rebuilds its file from the installed one. One that cannot (the
// installed file is not the one it was made against) is done when the file
// already holds what it makes: an update for several builds patches one
// build's file into another's, which the other build holds already. Such an
// entry changes nothing, so it is neither backed up nor journalled.
bool Patch(const Entry& entry, const char* packed, bool* alreadyThere) {
    char patchFile[kPathSize], rebuilt[kPathSize];
    if (!JoinPath(patchFile, sizeof patchFile, packed, "_") ||
        !JoinPath(rebuilt, sizeof rebuilt, entry.target, kNewFileSuffix)) {
        return false;
    }
    if (!ExpandFile(entry.walk->waits, packed, patchFile)) {
        return false;
    }
    JournalNoteBegin(entry.walk->journal, entry.number, entry.section, entry.name);
    Fingerprint rebuiltBytes;
    PatchFailure failure = kPatchFailureNone;
    if (!RebuildWithPatch(entry.walk->waits, patchFile, entry.target, rebuilt, &rebuiltBytes,
                          &failure)) {
        uint32_t error = OsLastError(); // the reason, not the clean-up's
        OsDeleteFile(rebuilt);          // no half-built file is left beside the target
        if (PatchResultThere(entry.walk->waits, patchFile, entry.target)) {
            OsDeleteFile(patchFile);
            *alreadyThere = true;
            return true;
        }
        ReportPatchFailure(failure, rebuilt);
        OsSetLastError(error);
        return false;
    }
    BackUp(entry);
    bool replaced = ChangeTarget(entry, rebuilt, rebuiltBytes);
    uint32_t error = OsLastError();
    if (!replaced) {
        OsDeleteFile(rebuilt);
    }
    OsDeleteFile(patchFile);
    OsSetLastError(error);
    return replaced;
}

// Makes the folders of a destination name ("Plugins\\p.dll": Plugins) that do
// not exist, inside the section's folder, outermost first, each recorded in the
// journal before it is made (a put-back removes it again once it is empty). A
// level that exists must be a folder and no link: a new file is never written
// through one. False when a level cannot be made or is refused.
bool MakeFolders(const Walk& walk, int number, const char* section, const char* folder,
                 const char* name, const char** why) {
    char level[kFileListNameSize];
    for (size_t at = 0; name[at] != 0; ++at) {
        if (name[at] != '\\' || at == 0 || at >= sizeof level) {
            continue;
        }
        memcpy(level, name, at);
        level[at] = 0;
        char path[kPathSize];
        if (!EntryTarget(folder, level, walk.refuseLinks, path, sizeof path, why)) {
            return false;
        }
        if (OsGetAttributes(path) != kOsNoAttributes) {
            if (OsIsLink(path)) {
                *why = "a folder of its name is a link";
                return false;
            }
            continue;
        }
        if (!JournalRecordFolder(walk.journal, number, section, level)) {
            return false;
        }
        if (!OsCreateFolder(path) && OsLastError() != kOsErrorAlreadyExists) {
            return false;
        }
    }
    return true;
}

// What the entry's target says of the journal's claim on it.
enum Verdict {
    kVerdictApply,   // no claim, or the target holds what the entry found: apply it
    kVerdictDone,    // the target holds what the entry makes: an earlier run did it
    kVerdictChanged, // the target holds neither: it changed under the update
};

// True when a later entry of the same file (the next patch of a chain, journal.h)
// claims what the target holds now, found before or made: an earlier run went
// on past this entry, whose own claim (if any) the target no longer holds.
bool LaterEntryHolds(const Entry& entry, const Fingerprint& now) {
    const Journal* journal = entry.walk->journal;
    for (int number = JournalNextClaimOn(journal, entry.number, entry.section, entry.name);
         number != 0; number = JournalNextClaimOn(journal, number, entry.section, entry.name)) {
        const JournalEntry* later = JournalClaimOf(journal, number, entry.section, entry.name);
        if (later && (SameFingerprint(now, later->before) || SameFingerprint(now, later->after))) {
            return true;
        }
    }
    return false;
}

Verdict Judge(const Entry& entry) {
    const Journal* journal = entry.walk->journal;
    const JournalEntry* claim = JournalClaimOf(journal, entry.number, entry.section, entry.name);
    if (!claim && !JournalNextClaimOn(journal, entry.number, entry.section, entry.name)) {
        return kVerdictApply;
    }
    Fingerprint now;
    if (!FingerprintFile(entry.walk->waits, entry.target, &now)) {
        return kVerdictChanged; // there, and unreadable: nothing can be told of it
    }
    if (claim && SameFingerprint(now, claim->after)) {
        if (claim->state != kEntryDone) {
            JournalMarkDone(entry.walk->journal, entry.number);
        }
        return kVerdictDone;
    }
    if (claim && SameFingerprint(now, claim->before)) {
        return kVerdictApply;
    }
    if (LaterEntryHolds(entry, now)) {
        return kVerdictDone;
    }
    return claim ? kVerdictChanged : kVerdictApply;
}

// Applies one entry; false when it failed: its file operation failed, it was
// skipped for an unsafe destination name (or one that is no text in the code
// page: Windows would write another name) or a missing packed file, or its
// target changed under the update (it holds neither what the journal says the
// entry found nor what it makes). An entry with no action (flag 0 or unknown)
// has not failed; neither has one an earlier run of this update applied, whose
// target still holds what it made.
// report takes why a refused entry failed, and whether an earlier run did it.
bool ApplyEntry(const Walk& walk, int number, int flag, const char* section, const char* folder,
                const char* name, const char* packed, EntryReport* report) {
    if (!IsAction(flag)) {
        return true;
    }
    char target[kPathSize];
    if (!EntryTarget(folder, name, walk.refuseLinks, target, sizeof target, &report->why)) {
        return false;
    }
    Entry entry = {&walk, number, flag, section, name, target};
    switch (Judge(entry)) {
    case kVerdictDone:
        report->doneBefore = true;
        return true;
    case kVerdictChanged:
        report->why = "the file changed since this update began";
        return false;
    case kVerdictApply:
        break;
    }
    if (flag == kActionDelete) {
        return Delete(entry);
    }
    // Without its packed-file key (or with one refused) there is nothing to
    // expand: nothing may be written, not even an empty file.
    if (packed[0] == 0) {
        report->why = "no packed file";
        return false;
    }
    if (flag == kActionPatch) {
        return Patch(entry, packed, &report->alreadyThere);
    }
    return MakeFolders(walk, number, section, folder, name, &report->why) && Replace(entry, packed);
}

void ShowEntryNumber(const Walk& walk, int number) {
    if (walk.progress) {
        walk.progress(ShownEntryNumber(number));
    }
}

} // namespace

bool WalksSection(SectionsWalked walked, int id) {
    return walked == kWalkAll || IsUsersSection(id) == (walked == kWalkUsers);
}

int ApplySections(const FolderSet& folders, const WorkFiles& work, const char* backupFolder,
                  Journal* journal, FileWaits* waits, bool refuseLinks, SectionsWalked walked,
                  EntryProgress progress, const EntryLog* log) {
    const Walk walk = {&work, backupFolder, journal, waits, refuseLinks, progress};
    int numFiles[kSectionCount];
    bool folderKnown[kSectionCount];
    for (int id = 0; id < kSectionCount; ++id) {
        numFiles[id] = OsProfileInt(kSections[id].name, "NumFiles", 0, work.fileList);
        folderKnown[id] = folders.folders[id][0] != 0;
    }
    SectionSpan spans[kSectionCount];
    WalkFileList(numFiles, folderKnown, spans);
    int failed = 0;
    ShowEntryNumber(walk, 1);
    for (int id = 0; id < kSectionCount; ++id) {
        const SectionInfo& section = kSections[id];
        const SectionSpan& span = spans[id];
        const char* folder = folders.folders[id];
        if (section.folderMadeFirst && walked != kWalkUsers) {
            OsCreateFolder(folder); // even when the section has no entries
        }
        if (!span.walked || !WalksSection(walked, id)) {
            // Not walked; its entries keep their numbers all the same, so the
            // sections after it read their own.
            ShowEntryNumber(walk, span.first + span.count);
            continue;
        }
        char destination[kFileListNameSize] = "";
        char packed[kPathSize] = "";
        for (int number = span.first; number < span.first + span.count; ++number) {
            int flag = ReadEntry(work, section.name, number, destination, packed, sizeof packed);
            ShowEntryNumber(walk, number + 1);
            EntryReport report = {number, section.name, folder, destination, flag,
                                  false,  false,        0,      nullptr,     false};
            OsSetLastError(0);
            if (!ApplyEntry(walk, number, flag, section.name, folder, destination, packed,
                            &report)) {
                ++failed;
                report.failed = true;
                report.error = report.why ? 0 : OsLastError();
            }
            if (log && IsAction(flag)) {
                log->report(report, log->context);
            }
        }
    }
    return failed;
}
