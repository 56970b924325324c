// The progress window: a status line, a line that counts the files and a bar,
// following the shared counters on a 250 ms timer.
#pragma once

#include <cstdint>

#include "control/control.h"
#include "platform/platform.h"

// Opens the window (nothing when silent) and starts its timer.
void ProgressWindowOpen();

// Moves the bar to position at once, when the window exists (the unpacking
// does so after each file, while no timer message is dispatched).
void ProgressShowPosition(int position);

// Keeps the number of the entry the worker has reached, for the window's
// timer (apply.h's EntryProgress).
void ProgressSetEntry(int number);

// The bar's range becomes 0 ... total, once the file list's total is known:
// the bar then ends full with the last entry, whatever the update's size.
void ProgressSetTotal(int total);

// The window's logic, with the clock passed in.
// Initialisation: remembers now as the last refresh; the bar's range becomes
// 0 ... total (the total at this moment: the unpacking's) and its step 1.
void ProgressOnInit(OsWindow window, uint32_t now);
// A timer tick: more than 500 ms after the last refresh, shows the status text,
// "File N of T" with the smaller of entry number and total, and the bar at the
// entry number.
void ProgressOnTimer(OsWindow window, uint32_t now);
