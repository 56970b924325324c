// The restart of the application at the end of an update.
#pragma once

#include "control/control.h"

// Starts the application at applicationPath with the command line of the
// descriptor's "General" key "Command" (default "Sketra9.exe"); shows message
// 104 when it cannot be started. The descriptor is the work folder's
// "SKUpdate.ini".
void RestartApplication(const char* applicationPath);
