/*
 * Writes a folder set into the last argument of the elevated copy's command line and reads it back
 * from there. ElevatedCopyCommandLine appends the marker and then each of the kSectionCount
 * folders as two uppercase hexadecimal digits a byte, with '.' between folders.
 * ReadElevatedCopyCommandLine takes the last blank-separated argument, checks the marker and
 * decodes each folder with ReadHexFolder in the same order. CopyBackupAnswer looks only at the
 * arguments before the marker, and writer and reader must agree on the separator, the digit case
 * and the folder order.
 */
#include "control/copy_command_line.h"

#include <cstdio>
#include <cstring>

#include "core/limits.h"
#include "format/path_name.h"

const char kElevatedCopyMarker[] = "/elevated:";
const char kCopyBackupWord[] = "/backup";

namespace {

const char kFolderSeparator = '.';

// Only the uppercase digits that kDigits writes are accepted; a lowercase digit gives -1 and the
// folder is refused.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Reads one folder's hexadecimal digits up to the separator or the end into
// folder; false for an odd count, a digit that is not one, a NUL byte or a
// folder that does not fit.
bool ReadHexFolder(const char** hex, char* folder) {
    size_t length = 0;
    const char* p = *hex;
    for (; *p && *p != kFolderSeparator; p += 2) {
        int high = HexDigit(p[0]);
        // The low digit is read only when present, so an odd count stops at the NUL instead of
        // reading past it.
        int low = p[1] ? HexDigit(p[1]) : -1;
        if (high < 0 || low < 0 || (high == 0 && low == 0) ||
            length + 1 >= static_cast<size_t>(kRegistryValueSize)) {
            return false;
        }
        folder[length++] = static_cast<char>(high << 4 | low);
    }
    folder[length] = 0;
    *hex = p;
    return true;
}

} // namespace

bool ElevatedCopyCommandLine(const char* commandLine, const FolderSet& folders, char* copy,
                             size_t size) {
    // An empty command line gets no blank before the marker. If snprintf truncated, used starts at
    // or past size and a fit check below returns false.
    int length =
        snprintf(copy, size, "%s%s%s", commandLine, commandLine[0] ? " " : "", kElevatedCopyMarker);
    if (length < 0) {
        return false;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    size_t used = static_cast<size_t>(length);
    for (int id = 0; id < kSectionCount; ++id) {
        if (id > 0) {
            if (used + 1 >= size) {
                return false;
            }
            copy[used++] = kFolderSeparator;
        }
        for (const char* p = folders.folders[id]; *p; ++p) {
            if (used + 2 >= size) {
                return false;
            }
            unsigned char byte = static_cast<unsigned char>(*p);
            // High nibble first: a folder "C:" becomes "433A".
            copy[used++] = kDigits[byte >> 4];
            copy[used++] = kDigits[byte & 15];
        }
    }
    if (used >= size) {
        return false;
    }
    copy[used] = 0;
    return true;
}

bool ReadElevatedCopyCommandLine(const char* commandLine, FolderSet* folders) {
    const char* last = commandLine;
    // The last argument starts after the last blank or tab, and the hexadecimal text holds
    // neither.
    for (const char* p = commandLine; *p; ++p) {
        if (*p == ' ' || *p == '\t') {
            last = p + 1;
        }
    }
    size_t markerLength = sizeof kElevatedCopyMarker - 1;
    if (strncmp(last, kElevatedCopyMarker, markerLength) != 0) {
        return false;
    }
    const char* hex = last + markerLength;
    for (int id = 0; id < kSectionCount; ++id) {
        if ((id > 0 && *hex++ != kFolderSeparator) || !ReadHexFolder(&hex, folders->folders[id])) {
            // A partly read set is zeroed, so the caller never sees only part of one.
            memset(folders, 0, sizeof *folders);
            return false;
        }
    }
    // Trailing text after the last folder, or an empty core folder, refuses the set.
    if (*hex != 0 || folders->folders[kSectionCore][0] == 0) {
        memset(folders, 0, sizeof *folders);
        return false;
    }
    // The copy proves and derives from these folders: each in the one form.
    for (int id = 0; id < kSectionCount; ++id) {
        UseBackslashes(folders->folders[id]);
    }
    return true;
}

bool CopyBackupAnswer(const char* commandLine) {
    const char* last = strstr(commandLine, kElevatedCopyMarker);
    size_t length = sizeof kCopyBackupWord - 1;
    // The word must start the line or follow a blank, be followed by a blank, and end before the
    // first marker: in "/backup /elevated:", 0 + 7 < 8 and p[7] is a blank.
    for (const char* p = commandLine; last && p + length < last; ++p) {
        if ((p == commandLine || p[-1] == ' ') && strncmp(p, kCopyBackupWord, length) == 0 &&
            p[length] == ' ') {
            return true;
        }
    }
    return false;
}
