// The record of the run: the one process-wide record that the updater's
// threads share, control/'s own (the layers below take what they need of it as
// arguments; scripts/check-layers keeps it so).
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
#include "core/limits.h"
#include "core/resource_ids.h"
#include "core/sections.h"
#include "core/waiting_files.h"
#include "platform/platform.h"

const int kDoneFlagFinished = 99;

struct UpdateState {
    int16_t silent;
    OsModule module;
    char progressFormat[256];
    char statusText[256];
    std::atomic<int16_t> entryNumber;
    int16_t total;
    std::atomic<int32_t> doneFlag;
    OsWindow progressWindow;
    uint32_t lastRefresh;
    // The copy started for administrator rights: it never starts another and
    // leaves the restart of the application to the process that started it.
    int16_t elevatedCopy;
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
};

extern UpdateState g_state;

// Clears every field (the start of a run; tests use it between cases).
void ResetUpdateState();
