/* The code page and the environment of a Windows process, for the tests of
 * folders named outside the ANSI code page (tests/wine/unicode_folders.py).
 *
 * usage: code_page_probe.exe acp
 *          prints "ACP=<the ANSI code page>"
 *        code_page_probe.exe create HEX
 *          creates the file whose ANSI path is the bytes HEX spells with
 *          CreateFileA, and prints "created" or "failed <error>", then the
 *          wide name the file was given ("name <UTF-8 bytes in hex>")
 *        code_page_probe.exe run NAME=HEX... -- PROGRAM [ARGUMENT...]
 *          sets each variable NAME to the UTF-8 text whose bytes HEX spells
 *          (so that no code page of Wine's command line touches it), runs
 *          PROGRAM with the arguments and that environment, waits for it and
 *          exits with its exit code (124 when it runs past 120 s)
 *        code_page_probe.exe line HEX
 *          runs the command line whose UTF-8 bytes HEX spells, given to
 *          CreateProcessW as it is (no code page touches it), waits for it and
 *          exits with its exit code, as run does
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* NAME=HEX: the variable set, or FALSE when the text is not of that shape. */
static BOOL SetFromHex(const char* assignment) {
    const char* equals = strchr(assignment, '=');
    if (!equals)
        return FALSE;
    char name[64], utf8[1024];
    size_t nameLength = (size_t)(equals - assignment);
    size_t hexLength = strlen(equals + 1);
    if (nameLength == 0 || nameLength >= sizeof name || hexLength % 2 ||
        hexLength / 2 >= sizeof utf8)
        return FALSE;
    memcpy(name, assignment, nameLength);
    name[nameLength] = 0;
    for (size_t i = 0; i < hexLength / 2; ++i) {
        int high = HexValue(equals[1 + 2 * i]), low = HexValue(equals[2 + 2 * i]);
        if (high < 0 || low < 0)
            return FALSE;
        utf8[i] = (char)(high * 16 + low);
    }
    utf8[hexLength / 2] = 0;
    WCHAR wideName[64], value[1024];
    if (!MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, 64) ||
        !MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, value, 1024))
        return FALSE;
    return SetEnvironmentVariableW(wideName, value);
}

static BOOL FromHex(const char* hex, char* bytes, size_t size) {
    size_t length = strlen(hex);
    if (length % 2 || length / 2 >= size)
        return FALSE;
    for (size_t i = 0; i < length / 2; ++i) {
        int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return FALSE;
        bytes[i] = (char)(high * 16 + low);
    }
    bytes[length / 2] = 0;
    return TRUE;
}

/* The file at the ANSI path, and the wide names of its folder's entries. */
static int Create(const char* hex) {
    char path[1024];
    if (!FromHex(hex, path, sizeof path))
        return 2;
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        printf("failed %lu\n", GetLastError());
        return 1;
    }
    CloseHandle(file);
    printf("created\n");
    char* slash = strrchr(path, '\\');
    if (!slash)
        return 0;
    strcpy(slash + 1, "*");
    WCHAR pattern[1024];
    MultiByteToWideChar(CP_ACP, 0, path, -1, pattern, 1024);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        char utf8[1024];
        int length =
            WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, utf8, sizeof utf8, NULL, NULL);
        printf("name ");
        for (int i = 0; i + 1 < length; ++i)
            printf("%02x", (unsigned char)utf8[i]);
        printf("\n");
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return 0;
}

static int WaitFor(PROCESS_INFORMATION* process) {
    DWORD code = 124;
    if (WaitForSingleObject(process->hProcess, 120000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process->hProcess, &code);
    else
        TerminateProcess(process->hProcess, 124);
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
    return (int)code;
}

static int RunLine(const char* hex) {
    char utf8[4096];
    size_t length = strlen(hex) / 2;
    if (length >= sizeof utf8)
        return 2;
    for (size_t i = 0; i < length; ++i) {
        int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return 2;
        utf8[i] = (char)(high * 16 + low);
    }
    utf8[length] = 0;
    WCHAR line[4096];
    if (MultiByteToWideChar(CP_UTF8, 0, utf8, -1, line, 4096) == 0)
        return 2;
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "code_page_probe: cannot start %s (%lu)\n", utf8, GetLastError());
        return 2;
    }
    return WaitFor(&process);
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "line") == 0)
        return RunLine(argv[2]);
    if (argc == 2 && strcmp(argv[1], "acp") == 0) {
        printf("ACP=%u\n", GetACP());
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "create") == 0)
        return Create(argv[2]);
    if (argc < 4 || strcmp(argv[1], "run") != 0) {
        fprintf(stderr,
                "usage: code_page_probe.exe acp | run NAME=HEX... -- PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    int i = 2;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (!SetFromHex(argv[i])) {
            fprintf(stderr, "code_page_probe: not NAME=HEX: %s\n", argv[i]);
            return 2;
        }
    }
    if (i + 1 >= argc)
        return 2;
    char line[4096] = "";
    for (int j = i + 1; j < argc; ++j) {
        size_t used = strlen(line);
        snprintf(line + used, sizeof line - used, "%s\"%s\"", j > i + 1 ? " " : "", argv[j]);
    }
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "code_page_probe: cannot start %s (%lu)\n", line, GetLastError());
        return 2;
    }
    return WaitFor(&process);
}
