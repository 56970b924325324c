#include "core/messages.h"

#include <cstdio>

#include "core/update_state.h"

namespace {

// Message strings are loaded into 2000 bytes, as the caption is.
const int kMessageSize = 2000;

} // namespace

int ShowStringMessage(int id, OsBoxButtons buttons) {
    char text[kMessageSize], caption[kMessageSize];
    OsLoadString(g_state.module, id, text, sizeof text);
    OsLoadString(g_state.module, kStringCaption, caption, sizeof caption);
    return OsMessageBox(text, caption, buttons);
}

int ShowCountMessage(int id, int count) {
    char format[kMessageSize], text[kMessageSize], caption[kMessageSize];
    OsLoadString(g_state.module, id, format, sizeof format);
    OsLoadString(g_state.module, kStringCaption, caption, sizeof caption);
    // The format is a string of the updater's own string table.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(text, sizeof text, format, count);
#pragma GCC diagnostic pop
    return OsMessageBox(text, caption, kOsBoxOk);
}

int ShowNameMessage(int id, const char* name) {
    char format[kMessageSize], text[kMessageSize], caption[kMessageSize];
    OsLoadString(g_state.module, id, format, sizeof format);
    OsLoadString(g_state.module, kStringCaption, caption, sizeof caption);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(text, sizeof text, format, name);
#pragma GCC diagnostic pop
    return OsMessageBox(text, caption, kOsBoxOk);
}

bool ShowRefusedName() {
    char name[kMessageSize];
    OsRefusedName(name, sizeof name);
    if (name[0] == 0) {
        return false;
    }
    ShowNameMessage(kStringNoAnsiName, name);
    return true;
}
