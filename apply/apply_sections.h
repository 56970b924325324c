// Applying the file list to the installation: every section in its fixed order,
// every entry a replace, a delete or a patch of one file.
#pragma once

#include "apply/apply.h"
#include "apply/journal.h"
#include "core/sections.h"
#include "core/waiting_files.h"
#include "package/file_list.h"

// Walks the applied sections (core/sections.h) with one entry number across all
// of them and applies each entry to the file in its section's folder of
// folders. The entries and their packed files are read from work. backupFolder
// null: no backup; otherwise every file an entry changes is copied there first.
// journal null: no journal; otherwise each change is recorded in it before it
// is made, and an entry the journal holds a record of is judged by its target:
// it holds what the entry makes (done: skipped), what the entry found (applied)
// or neither (failed: the file changed under the update).
//
// A failing entry is counted (its failure was shown where the patcher shows
// one) and the walk goes on. Returns the number of entries that failed: a
// replace, patch or delete whose file operation failed, or an entry skipped
// for an unsafe destination name or a missing packed file. An entry without an
// action, and a delete of a file already gone, are not failures. The worker
// records a nonzero count as "CurStat" 4.
//
// refuseLinks (the copy with administrator rights): an entry whose target, or a
// folder on the way to it, is a link fails and is not touched: a standard user
// may have put the link there, to aim the copy's writes elsewhere.
//
// Stricter than a plain walk: an installed file is only ever replaced by
// renaming a complete, flushed file onto its name, so a failure leaves it as it
// was; a section not walked (its folder is empty) still uses up its entry
// numbers; a negative count is 0; an unsafe destination name is skipped.
//
// walked: which sections are walked (apply.h); the others are passed over as a
// section whose folder is empty is, keeping their entry numbers.
// progress is told the next entry's number as the walk goes (apply.h).
// log, when given, is told what became of each entry with an action.
// waits: the run's budget for brief locks (core/waiting_files.h), which every
// file operation of the walk spends from.
struct EntryReport {
    int number;
    const char* section;
    const char* folder; // the section's folder, which name is in
    const char* name;
    int flag;
    bool failed;
    bool doneBefore;   // an earlier run of this update applied it: skipped
    uint32_t error;    // failed: the system's error code of the operation that failed, or 0
    const char* why;   // failed without a system error: why the entry was refused
    bool alreadyThere; // a patch whose file held its result already: nothing changed
    // A patch of a users' section (templates, dictionaries) that does not fit
    // its file, which holds neither what it makes: the user changed it, and it
    // is left as the user made it (not a failure: nothing changed).
    bool leftAsChanged;
    // failed with a system error: the file the failing operation was about
    // when it may not be the target (the new file a scanner held, a kept
    // original's copy on another volume), or null.
    const char* failedOn;
};
struct EntryLog {
    void (*report)(const EntryReport& report, void* context);
    void* context;
};
int ApplySections(const FolderSet& folders, const WorkFiles& work, const char* backupFolder,
                  Journal* journal, FileWaits* waits, bool refuseLinks = false,
                  SectionsWalked walked = kWalkAll, EntryProgress progress = nullptr,
                  const EntryLog* log = nullptr);
