// The progress window as the rest of the Windows backend sees it: the owner of
// what the updater starts in front of the user (the elevation prompt).
#pragma once

#include <windows.h>

// The progress window, or NULL while there is none.
HWND ProgressWindowHandle();

// Waits for handle while serving the thread's window messages, so that the
// window keeps answering (and is never taken for a hung one). Returns
// WaitForSingleObject's result.
DWORD WaitServingWindows(HANDLE handle);
