/*
 * Drives the progress dialog from the shared state: the unpacking and the worker write entryNumber
 * and total, and the dialog's timer, started by ProgressWindowOpen, copies them to the window. The
 * dialog's init and timer events reach ProgressOnInit and ProgressOnTimer with the current tick
 * count.
 */
#include "control/progress.h"

#include <cstdio>

#include "control/update_state.h"

namespace {

// The timer fires every 250 ms, but text refreshes only more than 500 ms after the last: with the
// last refresh at 0, ticks at 250 and 500 are skipped and 750 refreshes.
const uint32_t kRefreshMilliseconds = 500;
const uint32_t kTimerMilliseconds = 250;

void HandleProgressEvent(OsWindow window, OsDialogEvent event) {
    if (event == kOsDialogInit) {
        ProgressOnInit(window, OsTickCount());
    } else {
        ProgressOnTimer(window, OsTickCount());
    }
}

} // namespace

void ProgressWindowOpen() {
    if (g_state.plan.silent) {
        return;
    }
    // Zero until the dialog exists; its init event stores the real time.
    g_state.lastRefresh = 0;
    g_state.progressWindow = OsCreateProgressDialog(g_state.module, HandleProgressEvent);
    if (g_state.progressWindow) {
        OsSetTimer(g_state.progressWindow, 0, kTimerMilliseconds);
    }
}

void ProgressShowPosition(int position) {
    if (g_state.progressWindow) {
        OsProgressSetPosition(g_state.progressWindow, kProgressBarItem, position);
    }
}

void ProgressSetEntry(int number) {
    g_state.entryNumber = static_cast<int16_t>(number);
}

void ProgressSetTotal(int total) {
    // A total of 0 or less keeps the range the init set.
    if (g_state.progressWindow && total > 0) {
        OsProgressSetRange(g_state.progressWindow, kProgressBarItem, 0, total);
    }
}

void ProgressOnInit(OsWindow window, uint32_t now) {
    g_state.lastRefresh = now;
    OsProgressSetRange(window, kProgressBarItem, 0, g_state.total);
    OsProgressSetStep(window, kProgressBarItem, 1);
}

void ProgressOnTimer(OsWindow window, uint32_t now) {
    // Unsigned difference: right across the tick count's wrap.
    if (now - g_state.lastRefresh <= kRefreshMilliseconds) {
        return;
    }
    // The count line is capped at the total: entry 130 of 125 reads 125 of 125, while the bar is
    // still given 130.
    int entry = g_state.entryNumber;
    int total = g_state.total;
    char count[256];
    // The format is string 101 of the updater's own string table.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(count, sizeof count, g_state.progressFormat, entry < total ? entry : total, total);
#pragma GCC diagnostic pop
    OsSetItemText(window, kStatusItem, g_state.statusText);
    OsSetItemText(window, kCountItem, count);
    OsProgressSetPosition(window, kProgressBarItem, entry);
    g_state.lastRefresh = now;
}
