// Folders the system or the user names in Unicode, handed to the ANSI
// functions without a character lost.
//
// The updater works with the ANSI calls, and names inside the update stay
// ANSI bytes. A folder it takes from outside (the temporary folders, the
// registered command, the settings, the file-open dialog's answer, its own
// module) may hold characters the ANSI code page cannot hold: a Greek account
// name on a Western Windows. The system's own ANSI calls turn those into "?"
// or, by best fit, into another letter ("Ω" becomes "O"), which may name
// another, existing folder. Every such read takes the wide form and converts
// it here: exactly where it can, else through the folder's short (8.3) name,
// which the code page holds; else it is refused, and the updater says so and
// changes nothing.
#pragma once

#include <windows.h>

#include <cstdint>

// The ANSI name of a wide name, when it converts exactly: no default
// character, no best-fit one (WC_NO_BEST_FIT_CHARS gives the default character
// instead), and the way back gives the same wide name, compared unit by unit.
// A UTF-8 code page takes neither the flag nor the question (the call would
// fail); it holds every name but a broken surrogate, which it refuses.
bool ExactAnsiName(const WCHAR* wide, char* name, int size);

// GetShortPathNameW's shape, so that a test can stand in for it (a volume
// with 8.3 names off has none to give).
typedef DWORD(WINAPI* ShortPathNameFunction)(const WCHAR* path, WCHAR* shortPath, DWORD size);

// The ANSI form of text, a path or a text that begins with one (a registered
// command: the executable's path, perhaps quoted, then its arguments): the
// exact conversion when there is one; otherwise text with the longest path at
// its start that has a short form (the whole text, then each part before a
// backslash, longest first) replaced by that form, when the whole then
// converts exactly. False when the text does not fit size bytes
// (ERROR_INSUFFICIENT_BUFFER; *needed, when given, is the size it takes), or
// when no form converts (ERROR_NO_UNICODE_TRANSLATION: the text is then the
// refused name of OsRefusedName). Never a best-fit form.
bool AnsiPathText(const WCHAR* text, char* buffer, uint32_t size, ShortPathNameFunction shortName,
                  uint32_t* needed = nullptr);

// AnsiPathText with the system's short names: what every read of a folder
// from the system or the user goes through.
bool AnsiPath(const WCHAR* text, char* buffer, uint32_t size, uint32_t* needed = nullptr);
