/*
 * Clears g_state for a new run: every number, flag and handle goes to 0, and every text buffer
 * gets a terminator in its first byte only, so the bytes after it stay as they were.
 */
#include "core/update_state.h"

#include <cstring>

UpdateState g_state;

void ResetUpdateState() {
    g_state.silent = 0;
    g_state.module = 0;
    g_state.progressFormat[0] = 0;
    g_state.statusText[0] = 0;
    g_state.messageText[0] = 0;
    g_state.caption[0] = 0;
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
    // The thirteen folder buffers are gathered so one loop can empty them all; a folder field
    // added to UpdateState has to be added to this list too.
    char* folders[] = {g_state.installFolder,    g_state.toolsFolder,  g_state.userFolder,
                       g_state.templateFolder,   g_state.helpFolder,   g_state.filtersFolder,
                       g_state.dictionaryFolder, g_state.extrasFolder, g_state.colorInksFolder,
                       g_state.serverFolder,     g_state.dataFolder,   g_state.tutorialFolder,
                       g_state.wizardsFolder};
    for (char* folder : folders) {
        folder[0] = 0;
    }
    g_state.backupOn = 0;
    g_state.backupFolder[0] = 0;
    g_state.lockWaitSpent = 0;
}
