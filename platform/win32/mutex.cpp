// Named mutexes: the kernel's own, counted per owning thread.
#include <windows.h>

#include "platform/platform.h"

// NULL on failure. A name that already exists gives a handle to that same mutex, not owned by the
// caller.
OsMutex OsMutexCreate(const char* name) {
    return reinterpret_cast<OsMutex>(CreateMutexA(NULL, FALSE, name));
}

// Waits without a limit. WAIT_ABANDONED means the holder's thread ended without releasing it.
uint32_t OsMutexWait(OsMutex mutex) {
    return WaitForSingleObject(reinterpret_cast<HANDLE>(mutex), INFINITE);
}

uint32_t OsMutexTryWait(OsMutex mutex) {
    return WaitForSingleObject(reinterpret_cast<HANDLE>(mutex), 0);
}

// Fails unless the calling thread holds it. Each successful wait needs its own release.
bool OsMutexRelease(OsMutex mutex) {
    return ReleaseMutex(reinterpret_cast<HANDLE>(mutex)) != FALSE;
}

void OsMutexClose(OsMutex mutex) {
    CloseHandle(reinterpret_cast<HANDLE>(mutex));
}
