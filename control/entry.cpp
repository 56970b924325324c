// The updater's entry: start-up checks and work folder, preparation, run.
#include "control/prepare.h"
#include "control/run.h"
#include "control/startup.h"
#include "control/undo.h"
#include "core/update_state.h"
#include "platform/platform.h"

int UpdaterMain(OsModule module, const char* commandLine) {
    ResetUpdateState();
    g_state.module = module;
    g_state.silent = IsSilentCommandLine(commandLine) ? 1 : 0;
    if (IsUndoCommandLine(commandLine)) {
        RunUndo();
        return 0;
    }
    char handed[kPathSize + 16];
    if (StartUp(handed, sizeof handed) != 0) {
        return 0;
    }
    if (PrepareRun(module, handed)) {
        RunUpdate();
    }
    return 0;
}
