/*
 * Holds the run's one shared record and returns it to its start state: the plan becomes an
 * attended update that walks every section, texts, paths and counts are emptied or zeroed, and the
 * outcome is set to not prepared.
 */
#include "control/update_state.h"

#include <cstring>

#include "core/paths.h"

UpdateState g_state;

void ResetUpdateState() {
    memset(&g_state.plan, 0, sizeof g_state.plan);
    g_state.plan.commandLine = "";
    g_state.plan.mode = kRunUpdate;
    g_state.plan.walked = kWalkAll;
    g_state.module = 0;
    g_state.progressFormat[0] = 0;
    g_state.statusText[0] = 0;
    g_state.entryNumber = 0;
    g_state.total = 0;
    g_state.doneFlag = 0;
    g_state.progressWindow = 0;
    g_state.lastRefresh = 0;
    g_state.executableFolder[0] = 0;
    g_state.workFolder[0] = 0;
    g_state.fileListPath[0] = 0;
    g_state.packedStore = 0;
    memset(&g_state.folders, 0, sizeof g_state.folders);
    g_state.backupOn = 0;
    g_state.backupFolder[0] = 0;
    g_state.lockWaits.spent = 0;
    // A run that never sets an outcome therefore ends reporting that it could not prepare itself.
    g_state.outcome = kOutcomeNotPrepared;
    memset(&g_state.firstFailure, 0, sizeof g_state.firstFailure);
    g_state.usersPass.ran = false;
    g_state.usersPass.failed = 0;
    memset(&g_state.firstLeft, 0, sizeof g_state.firstLeft);
    g_state.undoWithoutCopy = 0;
    g_state.usersChangesLeft = 0;
    g_state.firstUsersChange[0] = 0;
}

// False when the joined path would not fit in kPathSize bytes.
bool WorkFolderFile(const char* name, char* path) {
    return JoinPath(path, kPathSize, g_state.workFolder, name);
}
