#include "core/file_names.h"

#include <cstring>

#include "core/names.h"
#include "platform/platform.h"

namespace {

unsigned char Fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// True when the length bytes at part are word, folding A-Z only.
bool PartIs(const char* part, size_t length, const char* word) {
    if (strlen(word) != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (Fold(static_cast<unsigned char>(part[i])) !=
            Fold(static_cast<unsigned char>(word[i]))) {
            return false;
        }
    }
    return true;
}

// True when Windows opens a device for a part of a name: it looks only at the
// part's stem (up to its first dot, blanks before that dot dropped), so
// "nul.txt" and "NUL .tar.gz" are NUL as "nul" is. Windows 11 no longer takes
// some of them for a device when an extension follows; a name that is one on
// any version is refused. COM and LPT are ports with one digit 1 to 9, or with
// the superscripts 1, 2 and 3 of code page 1252 (0xB9, 0xB2, 0xB3), which
// Windows counts as digits there (Wine does not); "COM0", "LPT0" and "COM10"
// are files: CreateFile makes them, whatever lists of reserved names say
// (tests/win32/windows_names.cpp).
bool IsDevicePart(const char* part, size_t length) {
    const char* dot = static_cast<const char*>(memchr(part, '.', length));
    size_t stem = dot ? static_cast<size_t>(dot - part) : length;
    while (stem > 0 && part[stem - 1] == ' ') {
        --stem;
    }
    static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (const char* device : kDevices) {
        if (PartIs(part, stem, device)) {
            return true;
        }
    }
    if (stem != 4 || !(PartIs(part, 3, "com") || PartIs(part, 3, "lpt"))) {
        return false;
    }
    unsigned char digit = static_cast<unsigned char>(part[3]);
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// True when Windows takes a part of a name for something else: a device; a
// part ending in a dot or a blank, which Windows drops ("a.dll." opens
// "a.dll"; "." and ".." are folders); a part with '~', which may be the 8.3
// short name of another ("SKUPDA~1.INI" for "SKUpdate.ini").
bool PartMayNameAnother(const char* part, size_t length) {
    if (length == 0) {
        return false;
    }
    char last = part[length - 1];
    return last == '.' || last == ' ' || memchr(part, '~', length) != nullptr ||
           IsDevicePart(part, length);
}

// True when the name is one of the updater's own records in the install
// folder: its backup folder, the originals it keeps while an update runs, its
// journal (and the journal's new text beside it) and its write probe. No update names them, and a
// section's folder may be the install folder itself (a setting may name it), so every section
// refuses them: an update that does is damaged or hostile.
bool NamesARecord(const char* name) {
    size_t first = strcspn(name, "\\/");
    if (PartIs(name, first, kBackupFolderName) || PartIs(name, first, kOriginalsFolderName)) {
        return true;
    }
    size_t length = strlen(name);
    size_t journal = strlen(kJournalFileName);
    return SameFileName(name, kJournalFileName) || SameFileName(name, kWriteProbeName) ||
           (length > journal && PartIs(name, journal, kJournalFileName) &&
            SameFileName(name + journal, kNewFileSuffix));
}

} // namespace

bool SameFileName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = Fold(static_cast<unsigned char>(*a));
        if (x != Fold(static_cast<unsigned char>(*b))) {
            return false;
        }
        if (x == 0) {
            return true;
        }
    }
}

bool IsSafeDestinationName(const char* name) {
    if (name[0] == 0 || name[0] == '\\' || name[0] == '/') {
        return false;
    }
    for (const char* p = name; *p != 0; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || strchr(":<>\"|?*", c)) {
            return false;
        }
    }
    // ".." is a part that ends in a dot.
    return !MayNameAnotherFile(name) && !NamesARecord(name);
}

bool MayNameAnotherFile(const char* name) {
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p == '\\' || *p == '/' || *p == 0) {
            if (PartMayNameAnother(part, static_cast<size_t>(p - part))) {
                return true;
            }
            if (*p == 0) {
                return false;
            }
            part = p + 1;
        }
    }
}
