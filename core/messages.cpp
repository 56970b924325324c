#include "core/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Message strings are loaded into 2000 bytes, as the caption is.
const int kMessageSize = 2000;

// Every box the updater shows is shown here. A box leaves the system's last
// error as it found it: a box often tells of a failure whose reason the caller
// reports after it, and the window calls behind a box set errors of their own.
int ShowBox(const char* text, int captionId, OsBoxButtons buttons) {
    uint32_t error = OsLastError();
    char caption[kMessageSize];
    OsLoadString(OsOwnModule(), captionId, caption, sizeof caption);
    int answer = OsMessageBox(text, caption, buttons);
    OsSetLastError(error);
    return answer;
}

} // namespace

int ShowStringMessage(int id, OsBoxButtons buttons) {
    char text[kMessageSize];
    OsLoadString(OsOwnModule(), id, text, sizeof text);
    return ShowBox(text, kStringCaption, buttons);
}

int ShowCaptionedMessage(int id, int captionId) {
    char text[kMessageSize];
    OsLoadString(OsOwnModule(), id, text, sizeof text);
    return ShowBox(text, captionId, kOsBoxOk);
}

namespace {

// A message whose string holds conversions (a count, a name), filled in.
int ShowFilledBox(int id, OsBoxButtons buttons, ...) {
    char format[kMessageSize], text[kMessageSize];
    OsLoadString(OsOwnModule(), id, format, sizeof format);
    va_list arguments;
    va_start(arguments, buttons);
    // The format is a string of the updater's own string table.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(text, sizeof text, format, arguments);
#pragma GCC diagnostic pop
    va_end(arguments);
    return ShowBox(text, kStringCaption, buttons);
}

} // namespace

int ShowCountMessage(int id, int count) {
    return ShowFilledBox(id, kOsBoxOk, count);
}

int ShowNameMessage(int id, const char* name) {
    return ShowFilledBox(id, kOsBoxOk, name);
}

int ShowNamesMessage(int id, const char* name, const char* other) {
    return ShowFilledBox(id, kOsBoxOk, name, other);
}

int ShowCountNameMessage(int id, int count, const char* name, OsBoxButtons buttons) {
    return ShowFilledBox(id, buttons, count, name);
}

int ShowCountNamesMessage(int id, int count, const char* name, const char* other) {
    return ShowFilledBox(id, kOsBoxOk, count, name, other);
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

bool ReasonText(uint32_t error, char* text, size_t size) {
    if (size == 0) {
        return false;
    }
    OsErrorText(error, text, static_cast<uint32_t>(size));
    size_t length = strlen(text);
    while (length > 0 && strchr(".\r\n ", text[length - 1])) {
        text[--length] = 0;
    }
    if (length == 0) {
        snprintf(text, size, "error %u", static_cast<unsigned>(error));
        return false;
    }
    return true;
}
