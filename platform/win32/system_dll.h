// Functions of the system DLLs the updater needs only late (the file-open
// dialog, the start of a copy with administrator rights), found when first
// needed so that nothing of them is loaded while Windows still searches
// beside the executable.
#pragma once

#include <windows.h>

// The function name of the system DLL library ("comdlg32.dll"), the DLL loaded
// from the system folder alone, its own imports too, and kept loaded for the
// process's life; NULL with the last error set when either is missing.
FARPROC SystemDllFunction(const char* library, const char* name);

// A found function as the type it is called by.
template <typename Function>
Function FunctionAs(FARPROC found) {
    // Through void (*)(): the one function type GCC lets any other convert to.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}
