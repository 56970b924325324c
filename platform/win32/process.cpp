// Time, threads, processes and the message loop.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

// OsGetMessage and OsDispatchMessage use the caller's OsMessage as a MSG, so it must be at least
// that large.
static_assert(sizeof(MSG) <= sizeof(OsMessage), "OsMessage must hold a MSG");

namespace {

// Routine and argument carried to the new thread in one heap block, since CreateThread passes a
// single pointer.
struct ThreadStart {
    OsThreadRoutine routine;
    void* argument;
};

DWORD WINAPI ThreadMain(LPVOID parameter) {
    // Copied out so that the block is freed before the routine runs, however long it runs.
    // ThreadMain owns the block from here.
    ThreadStart start = *static_cast<ThreadStart*>(parameter);
    HeapFree(GetProcessHeap(), 0, parameter);
    // The routine's result becomes the thread's exit code.
    return start.routine(start.argument);
}

} // namespace

void OsGetLocalTime(OsLocalTime* time) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    time->year = now.wYear;
    time->month = now.wMonth;
    time->day = now.wDay;
    time->hour = now.wHour;
    time->minute = now.wMinute;
    time->second = now.wSecond;
}

void OsSleep(uint32_t milliseconds) {
    Sleep(milliseconds);
}

bool OsStartThread(OsThreadRoutine routine, void* argument) {
    ThreadStart* start =
        static_cast<ThreadStart*>(HeapAlloc(GetProcessHeap(), 0, sizeof(ThreadStart)));
    if (!start) {
        return false;
    }
    start->routine = routine;
    start->argument = argument;
    DWORD id = 0;
    // Once the thread is created, the block belongs to ThreadMain; only a failed create frees it
    // here.
    HANDLE thread = CreateThread(NULL, 0, ThreadMain, start, 0, &id);
    if (!thread) {
        HeapFree(GetProcessHeap(), 0, start);
        return false;
    }
    // The thread is detached: with its handle closed, no one can wait for it or read its exit
    // code.
    CloseHandle(thread);
    return true;
}

bool OsStartProcess(const char* path, const char* commandLine) {
    // CreateProcessA may write into the command line: give it a copy.
    char line[2000];
    size_t length = strlen(commandLine);
    // The copy needs room for its terminator, so a line of 1999 characters fits and one of 2000
    // fails.
    if (length >= sizeof line) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    memcpy(line, commandLine, length + 1);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    // No handles are inherited. The child gets this process's environment and current folder, and
    // no one waits for it.
    if (!CreateProcessA(path, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

int OsGetMessage(OsMessage* message) {
    BOOL result = GetMessageA(reinterpret_cast<MSG*>(message), NULL, 0, 0);
    // GetMessageA gives -1 on error, 0 for WM_QUIT and nonzero otherwise; any other nonzero value
    // becomes 1.
    return result == -1 ? -1 : (result ? 1 : 0);
}

void OsDispatchMessage(const OsMessage* message) {
    DispatchMessageA(reinterpret_cast<const MSG*>(message));
}
