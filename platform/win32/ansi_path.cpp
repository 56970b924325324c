#include "platform/win32/ansi_path.h"

#include <cstring>
#include <cwchar>

#include "platform/platform.h"

namespace {

// A path or a registered command, in UTF-16 units; its ANSI form may take up
// to three bytes for each (a UTF-8 code page).
const int kTextUnits = 2048;
const int kTextBytes = 3 * kTextUnits;

// The last name refused, as a message shows it (OsRefusedName).
char g_refusedName[kTextBytes];

void RecordRefused(const WCHAR* text) {
    bool utf8 = GetACP() == CP_UTF8;
    // The code page's default character, "?", for each one it cannot hold:
    // no Windows name holds a "?", so the text names no file.
    int length = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, text, -1,
                                     g_refusedName, sizeof g_refusedName, NULL, NULL);
    if (length <= 0) {
        strcpy(g_refusedName, "?");
    }
}

// The exact ANSI form of text, or of text with a path at its start in its
// short form (ansi_path.h), into converted.
bool ConvertText(const WCHAR* text, char* converted, int size, ShortPathNameFunction shortName) {
    if (ExactAnsiName(text, converted, size)) {
        return true;
    }
    size_t length = wcslen(text);
    if (length >= static_cast<size_t>(kTextUnits)) {
        return false;
    }
    size_t start = text[0] == L'"' ? 1 : 0;
    // The whole text, then the part before each backslash, longest first; not
    // a drive's root ("C:"), which the code page always holds.
    for (size_t end = length; end > start + 2;) {
        WCHAR head[kTextUnits], shortHead[kTextUnits], whole[kTextUnits];
        wmemcpy(head, text + start, end - start);
        head[end - start] = 0;
        DWORD got = shortName(head, shortHead, kTextUnits);
        if (got > 0 && got < static_cast<DWORD>(kTextUnits) &&
            start + got + (length - end) < static_cast<size_t>(kTextUnits)) {
            wmemcpy(whole, text, start);
            wmemcpy(whole + start, shortHead, got);
            wmemcpy(whole + start + got, text + end, length - end + 1);
            if (ExactAnsiName(whole, converted, size)) {
                return true;
            }
        }
        do {
            --end;
        } while (end > start + 2 && text[end] != L'\\');
    }
    return false;
}

} // namespace

bool ExactAnsiName(const WCHAR* wide, char* name, int size) {
    BOOL usedDefault = FALSE;
    bool utf8 = GetACP() == CP_UTF8;
    int length = WideCharToMultiByte(CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
                                     wide, -1, name, size, NULL, utf8 ? NULL : &usedDefault);
    if (length <= 0 || usedDefault) {
        return false;
    }
    WCHAR back[kTextUnits];
    int backLength = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, back, kTextUnits);
    return backLength > 0 && wcscmp(back, wide) == 0;
}

bool AnsiPathText(const WCHAR* text, char* buffer, uint32_t size, ShortPathNameFunction shortName,
                  uint32_t* needed) {
    char converted[kTextBytes];
    if (!ConvertText(text, converted, sizeof converted, shortName)) {
        RecordRefused(text);
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    size_t length = strlen(converted);
    if (needed) {
        *needed = static_cast<uint32_t>(length + 1);
    }
    if (length >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    memcpy(buffer, converted, length + 1);
    return true;
}

bool AnsiPath(const WCHAR* text, char* buffer, uint32_t size, uint32_t* needed) {
    return AnsiPathText(text, buffer, size, GetShortPathNameW, needed);
}

bool OsNameFitsCodePage(const char* name) {
    // By the code page's number: MB_ERR_INVALID_CHARS with it refuses bytes
    // that are no text. The system's profile functions read the file list
    // and have already made such bytes U+FFFD, which no name of an update
    // means: it is refused too.
    WCHAR wide[kTextUnits];
    int length = MultiByteToWideChar(GetACP(), MB_ERR_INVALID_CHARS, name, -1, wide, kTextUnits);
    return length > 0 && !wcschr(wide, 0xFFFD);
}

void OsRefusedName(char* buffer, uint32_t size) {
    if (size == 0) {
        return;
    }
    strncpy(buffer, g_refusedName, size - 1);
    buffer[size - 1] = 0;
}
