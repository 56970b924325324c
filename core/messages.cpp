#include "core/messages.h"

#include "core/update_state.h"

int ShowStringMessage(int id, OsBoxButtons buttons) {
    OsLoadString(g_state.module, id, g_state.messageText, sizeof g_state.messageText);
    OsLoadString(g_state.module, kStringCaption, g_state.caption, sizeof g_state.caption);
    return OsMessageBox(g_state.messageText, g_state.caption, buttons);
}
