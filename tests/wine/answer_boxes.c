/* Runs a program and plays its user: answers its message boxes and its
 * file-open dialog, and logs each in the lines the host backend writes to
 * messages.log.
 *
 * usage: answer_boxes.exe [options] -- PROGRAM [ARGUMENT...]
 *   --log FILE          append a line for each box and dialog (required)
 *   --answers LIST      answers to Yes/No boxes in order, e.g. "yes,no";
 *                       a box past the list is answered No
 *   --open-file PATH    the file to pick in every file-open dialog; the dialog
 *                       is cancelled without one, or when PATH is not a file
 *   --pause READY GO    before answering each box: write READY (one line per
 *                       visible window of the program: "left top right bottom
 *                       caption"), then wait until GO exists and delete both
 *   --timeout SECONDS   end the program after this long (default 60)
 *   --limited           start the program with the limited token linked to
 *                       this process's (the token of a standard user's process
 *                       under User Account Control; Wine gives every process
 *                       a full administrator token and links a limited one);
 *                       the program's token is checked before it runs: a
 *                       token that is not the limited one ends it (status 125)
 *   --leave-boxes       answer nothing: the boxes and dialogs are left to the
 *                       person at the display (nothing is logged for them)
 *   --probe FILE        ask the progress window ("Updating Sketra...") with a
 *                       message four times a second, as Windows does before it
 *                       calls a window hung, each within 2 s; at the end write
 *                       FILE: "probed N, answered M" and then each status text
 *                       the window showed, a line each
 *
 * Boxes are the visible dialogs of the program, or of a process it started (a
 * copy of itself started for administrator rights), captioned "Sketra Updater", "Error",
 * "Sketra Error" or "Sketra Patch"; their lines are "caption: text", with
 * " [Yes]" or " [No]" for a Yes/No box. A file-open dialog is logged as
 * "Open FILTER: PATH" or "Open FILTER: cancelled". Once the program has ended,
 * processes named Sketra9.exe are given time to end, so that what they log is
 * in the log too. The exit status is the program's, 124 on its time-out, or
 * 125 when it could not be started as asked.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tlhelp32.h>

#define MAX_HANDLED 64
#define TEXT_SIZE 2048
#define ID_FILE_TYPES 0x470    /* cmb1: the file type list */
#define ID_FILE_NAME 0x480     /* edt1: the file name */
#define ID_FILE_NAME_BOX 0x47c /* cmb13: the file name, in newer templates */
#define ID_BOX_TEXT 0xFFFF     /* the message text of a message box */

static const char* const kBoxCaptions[] = {"Sketra Updater", "Error", "Sketra Error",
                                           "Sketra Patch"};

struct Options {
    const char* log;
    const char* answers;
    const char* openFile;
    const char* pauseReady;
    const char* pauseGo;
    DWORD timeoutMs;
    BOOL limited;
    BOOL leaveBoxes;
    const char* probe;
};

static struct Options options;
static DWORD programId;
static int answersUsed;
static HWND handled[MAX_HANDLED];
static int handledCount;

static void AppendLine(const char* line) {
    /* One write in append mode, as the application does: lines never mix. */
    for (int attempt = 0; attempt < 200; ++attempt) {
        HANDLE file = CreateFileA(options.log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            char record[TEXT_SIZE + 64];
            int length = snprintf(record, sizeof record, "%s\n", line);
            DWORD written = 0;
            WriteFile(file, record, (DWORD)length, &written, NULL);
            CloseHandle(file);
            return;
        }
        Sleep(10);
    }
    fprintf(stderr, "answer_boxes: cannot write %s\n", options.log);
}

/* Yes for the next answer of the list when it begins with y or Y. */
static BOOL NextAnswerIsYes(void) {
    const char* p = options.answers ? options.answers : "";
    for (int i = 0; i < answersUsed && p; ++i) {
        p = strchr(p, ',');
        p = p ? p + 1 : NULL;
    }
    ++answersUsed;
    return p && (*p == 'y' || *p == 'Y');
}

static BOOL WasHandled(HWND window) {
    for (int i = 0; i < handledCount; ++i) {
        if (handled[i] == window) {
            return TRUE;
        }
    }
    return FALSE;
}

static void MarkHandled(HWND window) {
    /* Forget the windows that are gone, so that the list never fills up. */
    int kept = 0;
    for (int i = 0; i < handledCount; ++i) {
        if (IsWindow(handled[i])) {
            handled[kept++] = handled[i];
        }
    }
    handledCount = kept;
    if (handledCount < MAX_HANDLED) {
        handled[handledCount++] = window;
    }
}

static void Press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

static BOOL CALLBACK FindStaticText(HWND child, LPARAM parameter) {
    char className[64];
    char* text = (char*)parameter;
    if (GetClassNameA(child, className, sizeof className) && lstrcmpiA(className, "Static") == 0 &&
        GetWindowTextA(child, text, TEXT_SIZE) > 0) {
        return FALSE;
    }
    text[0] = 0;
    return TRUE;
}

static void BoxText(HWND box, char* text) {
    if (GetDlgItemTextA(box, ID_BOX_TEXT, text, TEXT_SIZE) == 0) {
        text[0] = 0;
        EnumChildWindows(box, FindStaticText, (LPARAM)text);
    }
}

static BOOL CALLBACK WriteWindowRect(HWND window, LPARAM parameter) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == programId && IsWindowVisible(window)) {
        RECT rect;
        char caption[256];
        GetWindowRect(window, &rect);
        GetWindowTextA(window, caption, sizeof caption);
        fprintf((FILE*)parameter, "%ld %ld %ld %ld %s\n", rect.left, rect.top, rect.right,
                rect.bottom, caption);
    }
    return TRUE;
}

/* Lets a test look at the screen before the box is answered. */
static void PauseBeforeAnswer(void) {
    if (!options.pauseReady) {
        return;
    }
    char temporary[MAX_PATH + 8];
    snprintf(temporary, sizeof temporary, "%s.new", options.pauseReady);
    FILE* ready = fopen(temporary, "w");
    if (ready) {
        EnumWindows(WriteWindowRect, (LPARAM)ready);
        fclose(ready);
        MoveFileExA(temporary, options.pauseReady, MOVEFILE_REPLACE_EXISTING);
    }
    while (GetFileAttributesA(options.pauseGo) == INVALID_FILE_ATTRIBUTES) {
        Sleep(20);
    }
    DeleteFileA(options.pauseGo);
    DeleteFileA(options.pauseReady);
}

static void AnswerBox(HWND box, const char* caption) {
    char text[TEXT_SIZE];
    char line[TEXT_SIZE + 300];
    BoxText(box, text);
    PauseBeforeAnswer();
    if (GetDlgItem(box, IDYES)) {
        BOOL yes = NextAnswerIsYes();
        snprintf(line, sizeof line, "%s: %s [%s]", caption, text, yes ? "Yes" : "No");
        AppendLine(line);
        Press(box, yes ? IDYES : IDNO);
    } else {
        snprintf(line, sizeof line, "%s: %s", caption, text);
        AppendLine(line);
        Press(box, GetDlgItem(box, IDOK) ? IDOK : IDCANCEL);
    }
}

static void AnswerFileDialog(HWND dialog) {
    char filter[256] = "";
    char line[TEXT_SIZE + 300];
    GetDlgItemTextA(dialog, ID_FILE_TYPES, filter, sizeof filter);
    /* The dialog takes only a file that exists; the host backend calls
     * anything else cancelled. */
    DWORD attributes =
        options.openFile ? GetFileAttributesA(options.openFile) : INVALID_FILE_ATTRIBUTES;
    BOOL pick = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    HWND name = GetDlgItem(dialog, ID_FILE_NAME);
    if (!name) {
        name = GetDlgItem(dialog, ID_FILE_NAME_BOX);
    }
    if (pick && !name) {
        fprintf(stderr, "answer_boxes: the file-open dialog has no file name field\n");
        pick = FALSE;
    }
    snprintf(line, sizeof line, "Open %s: %s", filter, pick ? options.openFile : "cancelled");
    AppendLine(line);
    if (pick) {
        SendMessageA(name, WM_SETTEXT, 0, (LPARAM)options.openFile);
        Press(dialog, IDOK);
    } else {
        Press(dialog, IDCANCEL);
    }
}

/* The process that started process, or 0. */
static DWORD ParentOf(DWORD process) {
    DWORD parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == process) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

static BOOL IsProgramOrItsChild(DWORD process) {
    return process == programId || (process != 0 && ParentOf(process) == programId);
}

static BOOL CALLBACK VisitWindow(HWND window, LPARAM unused) {
    (void)unused;
    DWORD process = 0;
    char className[64];
    char caption[256];
    GetWindowThreadProcessId(window, &process);
    if (!IsWindowVisible(window) || WasHandled(window) ||
        !GetClassNameA(window, className, sizeof className) || strcmp(className, "#32770") != 0 ||
        !IsProgramOrItsChild(process)) {
        return TRUE;
    }
    GetWindowTextA(window, caption, sizeof caption);
    for (size_t i = 0; i < sizeof kBoxCaptions / sizeof kBoxCaptions[0]; ++i) {
        if (strcmp(caption, kBoxCaptions[i]) == 0) {
            MarkHandled(window);
            AnswerBox(window, caption);
            return TRUE;
        }
    }
    if (GetDlgItem(window, ID_FILE_TYPES)) {
        /* The dialog fills its fields as it opens: let it settle first. */
        Sleep(200);
        MarkHandled(window);
        AnswerFileDialog(window);
    }
    return TRUE;
}

/* The progress window asked, and what it said. */
#define MAX_TEXTS 16
static int probes, probesAnswered;
static char probeTexts[MAX_TEXTS][256];
static int probeTextCount;

static void NoteProbeText(const char* text) {
    for (int i = 0; i < probeTextCount; ++i) {
        if (strcmp(probeTexts[i], text) == 0) {
            return;
        }
    }
    if (probeTextCount < MAX_TEXTS) {
        lstrcpynA(probeTexts[probeTextCount++], text, sizeof probeTexts[0]);
    }
}

static BOOL CALLBACK ProbeWindow(HWND window, LPARAM unused) {
    (void)unused;
    DWORD process = 0;
    char caption[64];
    GetWindowThreadProcessId(window, &process);
    if (!IsWindowVisible(window) || !IsProgramOrItsChild(process) ||
        !GetWindowTextA(window, caption, sizeof caption) ||
        strcmp(caption, "Updating Sketra...") != 0) {
        return TRUE;
    }
    DWORD_PTR result = 0;
    ++probes;
    if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 2000, &result)) {
        ++probesAnswered;
        /* Read only once it answers: a hung window would hold this read too. */
        char status[256];
        if (GetDlgItemTextA(window, 1, status, sizeof status) > 0) {
            NoteProbeText(status);
        }
    }
    return FALSE;
}

static void WriteProbe(void) {
    FILE* out = fopen(options.probe, "w");
    if (!out) {
        fprintf(stderr, "answer_boxes: cannot write %s\n", options.probe);
        return;
    }
    fprintf(out, "probed %d, answered %d\n", probes, probesAnswered);
    for (int i = 0; i < probeTextCount; ++i) {
        fprintf(out, "%s\n", probeTexts[i]);
    }
    fclose(out);
}

/* Waits (up to 10 s) for the processes named Sketra9.exe to end. */
static void WaitForApplication(void) {
    DWORD deadline = GetTickCount() + 10000;
    for (;;) {
        BOOL running = FALSE;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot != INVALID_HANDLE_VALUE) {
            PROCESSENTRY32 entry;
            entry.dwSize = sizeof entry;
            for (BOOL more = Process32First(snapshot, &entry); more;
                 more = Process32Next(snapshot, &entry)) {
                running = running || lstrcmpiA(entry.szExeFile, "Sketra9.exe") == 0;
            }
            CloseHandle(snapshot);
        }
        if (!running || GetTickCount() > deadline) {
            return;
        }
        Sleep(50);
    }
}

/* Appends argument to the command line, quoted when it holds a blank. */
static BOOL AppendArgument(char* commandLine, size_t size, const char* argument) {
    size_t used = strlen(commandLine);
    BOOL quote = argument[0] == 0 || strpbrk(argument, " \t") != NULL;
    int length = snprintf(commandLine + used, size - used, "%s%s%s%s", used ? " " : "",
                          quote ? "\"" : "", argument, quote ? "\"" : "");
    return length >= 0 && (size_t)length < size - used;
}

/* True when process runs with a standard user's token: the limited one, not
 * elevated. */
static BOOL HasLimitedToken(HANDLE process) {
    HANDLE token = NULL;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    TOKEN_ELEVATION elevation = {1};
    DWORD size = 0;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return FALSE;
    }
    BOOL known = GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size) &&
                 GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return known && type == TokenElevationTypeLimited && !elevation.TokenIsElevated;
}

static int Usage(void) {
    fprintf(stderr, "usage: answer_boxes.exe --log FILE [--answers LIST] [--open-file PATH]\n"
                    "       [--pause READY GO] [--timeout SECONDS] [--limited] [--leave-boxes]\n"
                    "       [--probe FILE]\n"
                    "       -- PROGRAM [ARGUMENT...]\n");
    return 2;
}

int main(int argc, char** argv) {
    options.timeoutMs = 60000;
    int first = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            first = i + 1;
            break;
        } else if (strcmp(argv[i], "--pause") == 0 && i + 2 < argc) {
            options.pauseReady = argv[++i];
            options.pauseGo = argv[++i];
        } else if (strcmp(argv[i], "--limited") == 0) {
            options.limited = TRUE;
        } else if (strcmp(argv[i], "--leave-boxes") == 0) {
            options.leaveBoxes = TRUE;
        } else if (i + 1 >= argc) {
            return Usage();
        } else if (strcmp(argv[i], "--log") == 0) {
            options.log = argv[++i];
        } else if (strcmp(argv[i], "--answers") == 0) {
            options.answers = argv[++i];
        } else if (strcmp(argv[i], "--open-file") == 0) {
            options.openFile = argv[++i];
        } else if (strcmp(argv[i], "--probe") == 0) {
            options.probe = argv[++i];
        } else if (strcmp(argv[i], "--timeout") == 0) {
            options.timeoutMs = (DWORD)atoi(argv[++i]) * 1000;
        } else {
            return Usage();
        }
    }
    if (!options.log || first == 0 || first >= argc) {
        return Usage();
    }
    char commandLine[4096] = "";
    for (int i = first; i < argc; ++i) {
        if (!AppendArgument(commandLine, sizeof commandLine, argv[i])) {
            return Usage();
        }
    }

    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    HANDLE token = NULL;
    if (options.limited) {
        HANDLE own = NULL;
        TOKEN_LINKED_TOKEN linked = {0};
        DWORD size = 0;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own) ||
            !GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size)) {
            fprintf(stderr, "answer_boxes: no limited token (error %lu)\n", GetLastError());
            return 125;
        }
        CloseHandle(own);
        token = linked.LinkedToken;
    }
    /* Started suspended: with --limited its token is checked before it runs. */
    BOOL created = token ? CreateProcessAsUserA(token, NULL, commandLine, NULL, NULL, FALSE,
                                                CREATE_SUSPENDED, NULL, NULL, &startup, &process)
                         : CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, CREATE_SUSPENDED,
                                          NULL, NULL, &startup, &process);
    if (token) {
        CloseHandle(token);
    }
    if (!created) {
        fprintf(stderr, "answer_boxes: cannot start %s (error %lu)\n", argv[first], GetLastError());
        return 125;
    }
    if (options.limited && !HasLimitedToken(process.hProcess)) {
        fprintf(stderr, "answer_boxes: %s did not get the limited token\n", argv[first]);
        TerminateProcess(process.hProcess, 125);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return 125;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    programId = process.dwProcessId;

    DWORD started = GetTickCount();
    DWORD probed = started;
    int status;
    for (;;) {
        if (WaitForSingleObject(process.hProcess, 20) != WAIT_TIMEOUT) {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            status = (int)code;
            break;
        }
        if (GetTickCount() - started > options.timeoutMs) {
            fprintf(stderr, "answer_boxes: %s did not end within %lu s\n", argv[first],
                    options.timeoutMs / 1000);
            TerminateProcess(process.hProcess, 124);
            status = 124;
            break;
        }
        if (!options.leaveBoxes) {
            EnumWindows(VisitWindow, 0);
        }
        if (options.probe && GetTickCount() - probed >= 250) {
            probed = GetTickCount();
            EnumWindows(ProbeWindow, 0);
        }
    }
    if (options.probe) {
        WriteProbe();
    }
    CloseHandle(process.hProcess);
    WaitForApplication();
    return status;
}
