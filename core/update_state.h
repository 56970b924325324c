// The one process-wide record that every part of the updater shares.
//
// Threads: the main thread writes everything the worker reads before the worker
// starts; during the run only the worker writes the entry number and the done
// flag, and the main thread only reads them. Those two are atomics so the
// hand-over is well defined; everything else is plain.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/limits.h"
#include "core/resource_ids.h"
#include "platform/platform.h"

const int kDoneFlagFinished = 99;

struct UpdateState {
    int16_t silent;
    OsModule module;
    char progressFormat[256];
    char statusText[256];
    char messageText[2000];
    char caption[2000];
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

    // Destination folders, one per section of the file list.
    char installFolder[kRegistryValueSize];
    char toolsFolder[kRegistryValueSize];
    char userFolder[kRegistryValueSize];
    char templateFolder[kRegistryValueSize];
    char helpFolder[kRegistryValueSize];
    char filtersFolder[kRegistryValueSize];
    char dictionaryFolder[kRegistryValueSize];
    char extrasFolder[kRegistryValueSize];
    char colorInksFolder[kRegistryValueSize];
    char serverFolder[kRegistryValueSize];
    char dataFolder[kRegistryValueSize];
    char tutorialFolder[kRegistryValueSize];
    char wizardsFolder[kRegistryValueSize];

    int32_t backupOn;
    char backupFolder[kPathSize];

    // Milliseconds the worker has waited for files held by other processes
    // (core/waiting_files.h bounds it).
    uint32_t lockWaitSpent;
};

extern UpdateState g_state;

// Clears every field (the start of a run; tests use it between cases).
void ResetUpdateState();
