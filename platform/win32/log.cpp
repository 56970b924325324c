// The run's log and the texts of error codes.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/append.h"
#include "platform/win32/folder_rights.h"

// Puts the system's text for code into buffer, with trailing line breaks and blanks cut off. Size
// 0 writes nothing; an unknown code leaves an empty string.
void OsErrorText(uint32_t code, char* buffer, uint32_t size) {
    if (size == 0) {
        return;
    }
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                                  code, 0, buffer, size, NULL);
    // A text that fills the whole buffer has no room for its terminator, so it is dropped rather
    // than handed out cut.
    if (length == 0 || length >= size) {
        buffer[0] = 0;
        return;
    }
    // A text ending ".\r\n" keeps its period: only the line break goes.
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' ||
                          buffer[length - 1] == ' ')) {
        buffer[--length] = 0;
    }
}

// Opens the log afresh on each call and shares it for reading and writing, so other appenders and
// readers can hold it meanwhile. True only when every byte of text was written.
bool OsLogAppend(const char* path, const char* text) {
    // Appending: every write lands at the end, whoever else appends.
    HANDLE file = OpenOwnFile(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD length = static_cast<DWORD>(strlen(text));
    DWORD written = 0;
    BOOL ok = WriteFile(file, text, length, &written, NULL);
    CloseHandle(file);
    return ok && written == length;
}

bool OsLogCreateProtected(const char* path) {
    // Fails when anything already has the name. The handle is only closed, so the new log stays
    // empty.
    HANDLE file = CreateProtectedFile(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE);
    return file != INVALID_HANDLE_VALUE && CloseHandle(file) != FALSE;
}

// Renames a log larger than limit bytes to path plus ".1", replacing an earlier one. A missing
// file, a folder, a link or a file within the limit stays. With limit 1000, a file of 1001 bytes
// moves.
void OsLogRotate(const char* path, uint32_t limit) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        (data.nFileSizeHigh == 0 && data.nFileSizeLow <= limit)) {
        return;
    }
    char older[MAX_PATH + 8];
    // A name that does not fit is not rotated, so the log never moves to a cut name.
    if (snprintf(older, sizeof older, "%s.1", path) >= static_cast<int>(sizeof older)) {
        return;
    }
    MoveFileExA(path, older, MOVEFILE_REPLACE_EXISTING);
}
