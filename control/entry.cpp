// The updater's entry: start-up checks, then (in later steps) preparation and run.
#include "control/startup.h"
#include "control/update_state.h"
#include "platform/platform.h"

int UpdaterMain(OsModule module, const char* commandLine) {
    ResetUpdateState();
    g_state.silent = IsSilentCommandLine(commandLine) ? 1 : 0;
    if (StartUp() != 0) {
        return 0;
    }
    g_state.module = module;
    return 0;
}
