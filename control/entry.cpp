// The updater's entry: start-up checks and work folder, a copy with
// administrator rights when the installation needs one, preparation, run.
#include "control/elevation.h"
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
    // The copy started for administrator rights works in the work folder of
    // the process that started it.
    g_state.elevatedCopy =
        ReadElevatedCopyCommandLine(commandLine, g_state.workFolder, sizeof g_state.workFolder) ? 1
                                                                                                : 0;
    if (IsUndoCommandLine(commandLine)) {
        RunUndo(commandLine);
        return 0;
    }
    char handed[kPathSize + 16];
    if (StartUp(handed, sizeof handed) != 0) {
        return 0;
    }
    // After the work folder, which lies in the user's temporary folder, and
    // before the run writes anything into the installation.
    if (NeedsElevation()) {
        RunElevatedCopy(commandLine);
        return 0;
    }
    if (PrepareRun(module, handed)) {
        RunUpdate();
    }
    return 0;
}
