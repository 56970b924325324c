#include "apply/apply_sections.h"

#include <cstdint>
#include <cstring>

#include "apply/backup.h"
#include "apply/entry_rule.h"
#include "apply/file_list_walk.h"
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
bool Patch(const Entry& entry, const char* packed, bool* alreadyThere, bool* leftAsChanged) {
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
    PatchRunFacts run = {};
    run.folders = kFoldersUnknown;
    OsSetLastError(0); // a misfit patch leaves none: any error is the files'
    run.sumMatches = RebuildWithPatch(entry.walk->waits, patchFile, entry.target, rebuilt,
                                      &rebuiltBytes, &failure);
    run.ran = run.sumMatches || failure == kPatchFailureChecksum;
    uint32_t error = OsLastError(); // the reason, not the clean-up's
    if (!run.sumMatches) {
        OsDeleteFile(rebuilt); // no half-built file is left beside the target
        run.resultRead =
            ReadPatchResult(entry.walk->waits, patchFile, &run.newSize, &run.trailerSum);
        run.targetRead =
            run.resultRead && FingerprintFile(entry.walk->waits, entry.target, &run.target);
    }
    EntryRuling ruling = RulePatchRun(run);
    if (ruling.step == kStepAlreadyThere) {
        OsDeleteFile(patchFile);
        *alreadyThere = true;
        return true;
    }
    // A file of the user's own folders that the patch does not fit (it runs
    // to a wrong sum, or past the file's end, with no error of the files') is
    // the user's work: it stays as the user made it, and the update goes on
    // (it would otherwise fail every update for good).
    int id = SectionNamed(entry.section);
    bool misfit =
        ruling.failure == kFailureChecksum || (ruling.failure == kFailurePatchMisfit && error == 0);
    if (ruling.step == kStepFail && misfit && id != kSectionCount && IsUsersSection(id) &&
        run.targetRead && run.target.present) {
        OsDeleteFile(patchFile);
        *leftAsChanged = true;
        return true;
    }
    if (ruling.step != kStepPatch) {
        // No box: a run with a failed entry is put back whole, and its end
        // names the first failed file and why (one message for one failure).
        // The checksum's line in "RegLog.txt" stays.
        if (failure == kPatchFailureChecksum) {
            LogFailedPatch(rebuilt);
        }
        OsSetLastError(error);
        return false;
    }
    BackUp(entry);
    bool replaced = ChangeTarget(entry, rebuilt, rebuiltBytes);
    error = OsLastError();
    if (!replaced) {
        OsDeleteFile(rebuilt);
    }
    OsDeleteFile(patchFile);
    OsSetLastError(error);
    return replaced;
}

// Makes the folders of a destination name ("Plugins\\p.dll" or, as Windows
// reads it, "Plugins/p.dll": Plugins) that do not exist, inside the section's
// folder, outermost first, each recorded in the journal before it is made (a
// put-back removes it again once it is empty). A level that exists must be a
// folder and no link: a new file is never written through one. False when a
// level cannot be made or is refused.
bool MakeFolders(const Walk& walk, int number, const char* section, const char* folder,
                 const char* name, const char** why) {
    char level[kFileListNameSize];
    for (size_t at = 0; name[at] != 0; ++at) {
        if ((name[at] != '\\' && name[at] != '/') || at == 0 || at >= sizeof level) {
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

// True when a later entry of the same file (the next patch of a chain, journal.h)
// claims what the target holds now, found before or made: an earlier run went
// on past this entry, whose own claim (if any) the target no longer holds.
bool LaterEntryHolds(const Entry& entry, const Fingerprint& now) {
    const Journal* journal = entry.walk->journal;
    for (int number = JournalNextClaimOn(journal, entry.number, entry.section, entry.name);
         number != 0; number = JournalNextClaimOn(journal, number, entry.section, entry.name)) {
        const JournalEntry* later = JournalClaimOf(journal, number, entry.section, entry.name);
        if (later && ClaimHolds(now, later->before, later->after)) {
            return true;
        }
    }
    return false;
}

// The journal's claims on the entry's file, and what the file holds where
// there is one: the target is read only then.
ClaimFacts GatherClaims(const Entry& entry) {
    const Journal* journal = entry.walk->journal;
    const JournalEntry* claim = JournalClaimOf(journal, entry.number, entry.section, entry.name);
    ClaimFacts facts = {};
    facts.claimed = claim != nullptr;
    facts.laterClaimed = JournalNextClaimOn(journal, entry.number, entry.section, entry.name) != 0;
    if (!facts.claimed && !facts.laterClaimed) {
        return facts;
    }
    if (claim) {
        facts.before = claim->before;
        facts.after = claim->after;
    }
    facts.targetRead = FingerprintFile(entry.walk->waits, entry.target, &facts.target);
    facts.laterClaimHolds = facts.targetRead && LaterEntryHolds(entry, facts.target);
    return facts;
}

// The run's log line for an entry the rule fails before it acts; null where
// the system's error of the operation that failed says why.
const char* WhyRefused(EntryFailure failure, const char* refused) {
    switch (failure) {
    case kFailureName:
        return refused;
    case kFailureChanged:
        return "the file changed since this update began";
    case kFailurePackedFile:
        return "no packed file";
    default:
        return nullptr;
    }
}

// Applies one entry as the rule (entry_rule.h) says; false when it failed:
// its file operation failed, it was refused for an unsafe destination name
// (or one that is no text in the code page: Windows would write another name)
// or a missing packed file, or its target changed under the update (it holds
// neither what the journal says the entry found nor what it makes). An entry
// with no action (flag 0 or unknown) has not failed; neither has one an
// earlier run of this update applied, whose target still holds what it made.
// report takes why a refused entry failed, and whether an earlier run did it.
bool ApplyEntry(const Walk& walk, int number, int flag, const char* section, const char* folder,
                const char* name, const char* packed, EntryReport* report) {
    EntryFacts facts = {};
    facts.flag = flag;
    facts.folders = kFoldersUnknown;    // making the folders, or the expansion, finds out
    facts.packedThere = packed[0] != 0; // a named one that is missing fails to expand
    char target[kPathSize] = "";
    Entry entry = {&walk, number, flag, section, name, target};
    if (IsAction(flag) &&
        EntryTarget(folder, name, walk.refuseLinks, target, sizeof target, &facts.refused)) {
        facts.claims = GatherClaims(entry);
    }
    EntryRuling ruling = RuleEntry(facts);
    switch (ruling.step) {
    case kStepNone:
    case kStepAlreadyThere:
        return true;
    case kStepDone:
        if (const JournalEntry* claim = JournalClaimOf(walk.journal, number, section, name)) {
            if (claim->state != kEntryDone) {
                JournalMarkDone(walk.journal, number);
            }
        }
        report->doneBefore = true;
        return true;
    case kStepPassed:
        report->doneBefore = true;
        return true;
    case kStepFail:
        report->why = WhyRefused(ruling.failure, facts.refused);
        return false;
    case kStepDelete:
        return Delete(entry);
    case kStepPatch:
        return Patch(entry, packed, &report->alreadyThere, &report->leftAsChanged);
    case kStepReplace:
        break;
    }
    return MakeFolders(walk, number, section, folder, name, &report->why) && Replace(entry, packed);
}

void ShowEntryNumber(const Walk& walk, int number) {
    if (walk.progress) {
        walk.progress(ShownEntryNumber(number));
    }
}

} // namespace

int ApplySections(const FolderSet& folders, const WorkFiles& work, const char* backupFolder,
                  Journal* journal, FileWaits* waits, bool refuseLinks, SectionsWalked walked,
                  EntryProgress progress, const EntryLog* log) {
    const Walk walk = {&work, backupFolder, journal, waits, refuseLinks, progress};
    SectionSpan spans[kSectionCount];
    ReadFileListWalk(work.fileList, folders, spans);
    int failed = 0;
    ShowEntryNumber(walk, 1);
    for (int id = 0; id < kSectionCount; ++id) {
        const SectionInfo& section = kSections[id];
        const SectionSpan& span = spans[id];
        const char* folder = folders.folders[id];
        if (section.folderMadeFirst && WalksSection(walked, id)) {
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
            EntryReport report = {number, section.name, folder, destination, flag,   false, false,
                                  0,      nullptr,      false,  false,       nullptr};
            OsSetLastError(0);
            waits->failedOn[0] = 0;
            if (!ApplyEntry(walk, number, flag, section.name, folder, destination, packed,
                            &report)) {
                ++failed;
                report.failed = true;
                report.error = report.why ? 0 : OsLastError();
                report.failedOn = report.why || !waits->failedOn[0] ? nullptr : waits->failedOn;
            }
            if (log && IsAction(flag)) {
                log->report(report, log->context);
            }
        }
    }
    return failed;
}
