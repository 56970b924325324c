// The Windows process entry.
#include <windows.h>

#include <shellapi.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/ansi_path.h"
#include "platform/win32/system_dll.h"

namespace {

// SkUpdate.exe is run from folders anyone can write (Downloads), and the copy
// started for administrator rights runs from there too. A DLL loaded by name
// (by us, by a system DLL on our behalf, or as the import of a DLL loaded
// late) that is not one of the system's known DLLs is looked for beside the
// executable first, so one planted there would run with the updater's rights:
// from here on only the system folder is searched. Kernel32 is always loaded,
// so finding the function loads nothing. Before Windows 8 only update
// KB2533623 brings SetDefaultDllDirectories; without it SetDllDirectoryA("")
// still takes the current folder out of the search, though the executable's
// own folder stays first. Not inlined: it must stay WinMain's first call,
// where tests/wine/pe_checks.py looks for it.
__attribute__((noinline)) void LimitDllSearchToSystemFolder() {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (!kernel32) {
        return;
    }
    auto setDefault = FunctionAs<decltype(&SetDefaultDllDirectories)>(
        GetProcAddress(kernel32, "SetDefaultDllDirectories"));
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        return;
    }
    auto setDirectory =
        FunctionAs<decltype(&SetDllDirectoryA)>(GetProcAddress(kernel32, "SetDllDirectoryA"));
    if (setDirectory) {
        setDirectory("");
    }
}

// Appends argument to line as the command line's parser reads it back: in
// quotes when it holds a blank or a quote or is empty, a quote escaped, and
// the backslashes before a quote or the closing quote doubled.
bool AppendArgument(char* line, size_t size, const char* argument) {
    size_t at = strlen(line);
    bool quoted = argument[0] == 0 || strpbrk(argument, " \t\"") != nullptr;
    auto put = [&](char c) {
        if (at + 1 >= size) {
            return false;
        }
        line[at++] = c;
        line[at] = 0;
        return true;
    };
    if ((at > 0 && !put(' ')) || (quoted && !put('"'))) {
        return false;
    }
    for (const char* p = argument; *p; ++p) {
        size_t backslashes = 0;
        while (p[backslashes] == '\\') {
            ++backslashes;
        }
        if (backslashes > 0) {
            bool beforeQuote = p[backslashes] == '"' || (quoted && p[backslashes] == 0);
            for (size_t i = 0; i < backslashes * (beforeQuote ? 2 : 1); ++i) {
                if (!put('\\')) {
                    return false;
                }
            }
            p += backslashes - 1;
            continue;
        }
        if ((*p == '"' && !put('\\')) || !put(*p)) {
            return false;
        }
    }
    return !quoted || put('"');
}

// The arguments as the updater reads them: ANSI, each taken from the wide
// command line through the path rule (its exact text, or a path's short form:
// "/log C:\Logs\\u03a9mega\\sk.log" names that folder's 8.3 name), never the
// system's best fit, which makes "\u03a9" an "O" and may name another, existing
// folder. An argument no form holds keeps "?" where the code page has no
// character: a name no file has, which the run refuses. False when the line
// does not fit (the system's ANSI line is used then).
bool ExactArguments(char* line, size_t size) {
    const WCHAR* wide = GetCommandLineW();
    auto split = FunctionAs<decltype(&CommandLineToArgvW)>(
        SystemDllFunction("shell32.dll", "CommandLineToArgvW"));
    int count = 0;
    WCHAR** arguments = split ? split(wide, &count) : nullptr;
    if (!arguments) {
        return false;
    }
    line[0] = 0;
    bool fits = true;
    // The first is the program; WinMain's line begins after it.
    for (int i = 1; i < count && fits; ++i) {
        char argument[4 * MAX_PATH];
        if (!AnsiPath(arguments[i], argument, sizeof argument) &&
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, arguments[i], -1, argument,
                                sizeof argument, "?", nullptr) == 0) {
            fits = false;
            break;
        }
        fits = AppendArgument(line, size, argument);
    }
    LocalFree(arguments);
    return fits;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    LimitDllSearchToSystemFolder();
    // The system's ANSI line where it is exact (nothing outside the code
    // page: shell32 is not even loaded), else the arguments one by one.
    static char exact[32768];
    bool plain = true;
    for (const WCHAR* p = GetCommandLineW(); *p; ++p) {
        plain = plain && *p < 0x80;
    }
    const char* line = plain || !ExactArguments(exact, sizeof exact) ? commandLine : exact;
    return static_cast<int>(UpdaterMain(reinterpret_cast<OsModule>(instance), line));
}
