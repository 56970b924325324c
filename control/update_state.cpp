#include "control/update_state.h"

#include <cstring>

UpdateState g_state;

void ResetUpdateState() {
    g_state.silent = 0;
    g_state.module = 0;
    g_state.progressFormat[0] = 0;
    g_state.statusText[0] = 0;
    g_state.entryNumber = 0;
    g_state.total = 0;
    g_state.doneFlag = 0;
    g_state.progressWindow = 0;
    g_state.lastRefresh = 0;
    g_state.elevatedCopy = 0;
    g_state.executableFolder[0] = 0;
    g_state.workFolder[0] = 0;
    g_state.fileListPath[0] = 0;
    g_state.packedStore = 0;
    memset(&g_state.folders, 0, sizeof g_state.folders);
    g_state.backupOn = 0;
    g_state.backupFolder[0] = 0;
    g_state.lockWaits.spent = 0;
}
