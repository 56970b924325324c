#include "core/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Message strings are loaded into 2000 bytes, as the caption is.
const int kMessageSize = 2000;

// The messages under the updater's own caption that tell of a failure, or of
// an end that is not what the user asked for: shown with the error or the
// warning icon. The captions of the start-up's and the unpacking's messages
// (200 to 202) are all errors'.
const int kErrorStrings[] = {
    kStringCannotLaunch, kStringBackupFolderFailed, kStringCannotInitialize, kStringChecksumError,
    kStringUnknownError, kStringNeedsAdministrator, kStringNoBackup,         kStringNotRestored,
    kStringUpdatedSince, kStringCannotRecord,       kStringCannotPrepare,    kStringNoAnsiName,
    kStringNotProtected, kStringNotRegistered,      kStringFileHeld,         kStringDiskFull,
    kStringAccessDenied, kStringNotUpdated,         kStringUnknownArgument,  kStringLogNotWritable,
    kStringNotPutBack,   kStringUndoWouldBePartial, kStringCannotPrepareWhy,
};
const int kWarningStrings[] = {kStringUsersFolderLeft, kStringAnotherUpdate,
                               kStringUsersChangesLeft};

bool Listed(const int* ids, size_t count, int id) {
    for (size_t i = 0; i < count; ++i) {
        if (ids[i] == id) {
            return true;
        }
    }
    return false;
}

OsBoxIcon IconOf(int id, int captionId, OsBoxButtons buttons) {
    if (buttons == kOsBoxYesNo) {
        return kOsIconQuestion;
    }
    if (captionId != kStringCaption ||
        Listed(kErrorStrings, sizeof kErrorStrings / sizeof kErrorStrings[0], id)) {
        return kOsIconError;
    }
    return Listed(kWarningStrings, sizeof kWarningStrings / sizeof kWarningStrings[0], id)
               ? kOsIconWarning
               : kOsIconInformation;
}

// Every box the updater shows is shown here. A box leaves the system's last
// error as it found it: a box often tells of a failure whose reason the caller
// reports after it, and the window calls behind a box set errors of their own.
int ShowBox(const char* text, int id, int captionId, OsBoxButtons buttons) {
    uint32_t error = OsLastError();
    char caption[kMessageSize];
    OsLoadString(OsOwnModule(), captionId, caption, sizeof caption);
    int answer = OsMessageBox(text, caption, buttons, IconOf(id, captionId, buttons));
    OsSetLastError(error);
    return answer;
}

} // namespace

int ShowStringMessage(int id, OsBoxButtons buttons) {
    char text[kMessageSize];
    OsLoadString(OsOwnModule(), id, text, sizeof text);
    return ShowBox(text, id, kStringCaption, buttons);
}

int ShowCaptionedMessage(int id, int captionId) {
    char text[kMessageSize];
    OsLoadString(OsOwnModule(), id, text, sizeof text);
    return ShowBox(text, id, captionId, kOsBoxOk);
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
    return ShowBox(text, id, kStringCaption, buttons);
}

} // namespace

int ShowCountMessage(int id, int count) {
    return ShowFilledBox(id, kOsBoxOk, count);
}

int AskNameQuestion(int id, const char* name) {
    return ShowFilledBox(id, kOsBoxYesNo, name);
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
