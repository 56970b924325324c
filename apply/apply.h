// apply/: what is done to each file: the entry application over all sections,
// the binary patch, the backup store and its logs, the journal and the undo's
// restore, emptying a folder.
//
// How the apply layer reports: an operation returns bool, true when it did
// what it was asked (ApplyPatch, the FileRecord operations, the journal's
// writes); a step with more outcomes than two returns an enum named for it
// (BackupChoice, JournalFinding); ApplySections and RestoreFromBackup return
// how many entries failed, the number the outcome records. A failure is shown
// to the user where it happens (a message box, a "RegLog.txt" line) and then
// returned; the caller goes on with the next entry. The backup's copies and
// log, and emptying a folder, return nothing: a copy that fails is changed
// all the same.
#pragma once

#include "core/sections.h"

// Told the number of the entry a walk has reached, 16-bit (it stops at the
// last number the shared counter holds), as it goes: the progress window
// shows it. May be null.
typedef void (*EntryProgress)(int number);

// Which sections an update or an undo walks: one bit a section, 1 << its
// SectionId. The users' sections (their folders are the user's settings') are
// walked by a process with administrator rights only where only administrators
// can change their folder; the rest by the user's own process beside it.
typedef unsigned SectionsWalked;

constexpr SectionsWalked UsersSectionBits() {
    SectionsWalked bits = 0;
    for (int id = 0; id < kSectionCount; ++id) {
        bits |= IsUsersSection(id) ? 1u << id : 0u;
    }
    return bits;
}
// A process that may change the whole installation.
constexpr SectionsWalked kWalkAll = (1u << kSectionCount) - 1;
// The installation's sections alone: never a users' section.
constexpr SectionsWalked kWalkInstallation = kWalkAll & ~UsersSectionBits();
// The users' sections alone.
constexpr SectionsWalked kWalkUsers = UsersSectionBits();

// True when walked takes in section id.
bool WalksSection(SectionsWalked walked, int id);
