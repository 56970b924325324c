// The Windows process entry.
#include <windows.h>

#include "platform/platform.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    return static_cast<int>(UpdaterMain(reinterpret_cast<OsModule>(instance), commandLine));
}
