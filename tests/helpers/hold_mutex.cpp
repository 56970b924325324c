// Holds a named mutex for a test of exclusion across processes.
// usage: hold_mutex NAME READY_FILE RELEASE_FILE
// Takes the mutex, creates READY_FILE, waits until RELEASE_FILE exists, then
// releases the mutex and exits. Killed instead, it leaves the mutex abandoned.
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: hold_mutex NAME READY_FILE RELEASE_FILE\n");
        return 2;
    }
    OsMutex mutex = OsMutexCreate(argv[1]);
    if (mutex == kOsNoMutex || OsMutexWait(mutex) == 0xFFFFFFFFu) {
        return 1;
    }
    if (FILE* ready = fopen(argv[2], "w")) {
        fclose(ready);
    }
    struct stat st;
    while (stat(argv[3], &st) != 0) {
        usleep(10000);
    }
    OsMutexRelease(mutex);
    return 0;
}
