// The record of the run: the one process-wide record that the updater's
// threads share, control/'s own (the layers below take what they need of it as
// arguments; scripts/check-layers keeps it so). It holds the run's plan, which
// the entry writes and everything else reads, and what the run comes to.
//
// Threads: the main thread writes everything here before the worker starts.
// During the run the worker writes only the entry number, the done flag and
// the time it has waited for locked files; the main thread then only reads the
// entry number and the done flag (the progress window, the wait for the end).
// The entry number and the done flag are atomics, so the hand-over is well
// defined; everything else is plain. Anything else a thread needs is its own
// (a message box's text is built where it is shown) or handed to it.
#pragma once

#include <atomic>
#include <cstdint>

#include "control/control.h"
#include "control/exit_codes.h"
#include "control/run_plan.h"
#include "core/limits.h"
#include "core/resource_ids.h"
#include "core/sections.h"
#include "core/waiting_files.h"
#include "platform/platform.h"

const int kDoneFlagFinished = 99;

// The first entry of the run that failed, for the message at its end.
struct FirstFailure {
    bool known;
    char path[kPathSize];
    uint32_t error;  // the system's error code, or 0
    const char* why; // a static text (no system error), or null
};

// The users' sections applied by the user's process beside the copy.
struct UsersPassRecord {
    bool ran;   // their journal was begun and walked
    int failed; // their entries that failed (or were not put back)
};

struct UpdateState {
    RunPlan plan;
    OsModule module;
    char progressFormat[256];
    char statusText[256];
    std::atomic<int16_t> entryNumber;
    int16_t total;
    std::atomic<int32_t> doneFlag;
    OsWindow progressWindow;
    uint32_t lastRefresh;
    // The main executable's folder with its trailing backslash, as the start-up
    // check found it; the folder set computes the install folder again.
    char executableFolder[kPathSize];
    char workFolder[kPathSize];
    char fileListPath[kPathSize];
    OsResource packedStore;

    // Destination folders, one per section of the file list; the Core folder
    // is the install folder.
    FolderSet folders;

    int32_t backupOn;
    char backupFolder[kPathSize];

    // The run's budget for waiting out brief locks, handed to every file
    // operation that may wait (core/waiting_files.h).
    FileWaits lockWaits;

    // What the run came to (the last one set counts; a run that sets none
    // could not prepare itself), and its first failed entry.
    RunOutcome outcome;
    FirstFailure firstFailure;
    UsersPassRecord usersPass;
    // The first file a put-back (a rollback, an undo) left, and why: the
    // installation is then neither build, and the application is not started.
    FirstFailure firstLeft;
    // -undo: the files changed before the update's first backup, which the
    // user chose to leave (they count as not restored).
    int undoWithoutCopy;
    // The files of the users' own folders a patch did not fit, left as the
    // user changed them: how many, and the first.
    int usersChangesLeft;
    char firstUsersChange[kPathSize];
};

extern UpdateState g_state;

// Clears every field (the start of a run; tests use it between cases): the
// plan is an update of every section, attended, with no log.
void ResetUpdateState();

// The path of the work folder's file name (kPathSize bytes); false when it
// does not fit.
bool WorkFolderFile(const char* name, char* path);
