/* A stand-in for the application, for the scenarios under Wine.
 *
 * Installed as Sketra9.exe (padded with trailing bytes to a known build's byte
 * sum) and started by the updater, it appends
 *     Started: <its own path> <its command line>
 * to the file named by the environment variable SKFAKE_LOG and ends.
 *
 * Started by a test as
 *     fake_sketra.exe --hold READY RELEASE [--window CLASS]... [--mutex NAME]...
 *                     [--file PATH]...
 * it plays the running application: it creates a top-level window of each class,
 * takes each named mutex and opens each file without sharing (as a program that
 * holds a file does), then creates the file READY, and keeps them all until the
 * file RELEASE exists (all Windows paths).
 *
 * Started as
 *     fake_sketra.exe --scan FOLDER HOLD_MS COUNT READY RELEASE LOG
 * it plays an on-access scanner: each file of FOLDER whose name ends in "Temp"
 * (the updater's new files) is opened, sharing only reading, as soon as its
 * writer lets go of it and held for HOLD_MS milliseconds, the first COUNT such
 * files; each hold appends "held NAME" to LOG. It creates READY once it
 * watches, and ends when RELEASE exists.
 */
#include <windows.h>

#include <stdlib.h>
#include <string.h>

static void AppendLine(const char* path, const char* line) {
    /* One write in append mode: lines of several writers never mix. Another
     * writer may hold the file for a moment: try again. */
    for (int attempt = 0; attempt < 200; ++attempt) {
        HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, line, (DWORD)strlen(line), &written, NULL);
            CloseHandle(file);
            return;
        }
        Sleep(10);
    }
}

static int LogStart(void) {
    char log[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("SKFAKE_LOG", log, sizeof log);
    if (length == 0 || length >= sizeof log) {
        return 2;
    }
    char path[MAX_PATH];
    if (GetModuleFileNameA(NULL, path, sizeof path) == 0) {
        return 2;
    }
    const char* commandLine = GetCommandLineA();
    size_t size = strlen("Started: ") + strlen(path) + 1 + strlen(commandLine) + 2;
    char* line = (char*)HeapAlloc(GetProcessHeap(), 0, size);
    if (!line) {
        return 2;
    }
    lstrcpyA(line, "Started: ");
    lstrcatA(line, path);
    lstrcatA(line, " ");
    lstrcatA(line, commandLine);
    lstrcatA(line, "\n");
    AppendLine(log, line);
    HeapFree(GetProcessHeap(), 0, line);
    return 0;
}

static BOOL FileExists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

static int Hold(int argc, char** argv) {
    if (argc < 4) {
        return 2;
    }
    const char* ready = argv[2];
    const char* release = argv[3];
    HANDLE mutexes[16];
    int mutexCount = 0;
    HANDLE files[16];
    int fileCount = 0;
    HINSTANCE instance = GetModuleHandleA(NULL);
    for (int i = 4; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--window") == 0) {
            WNDCLASSA windowClass;
            memset(&windowClass, 0, sizeof windowClass);
            windowClass.lpfnWndProc = DefWindowProcA;
            windowClass.hInstance = instance;
            windowClass.lpszClassName = argv[i + 1];
            if (!RegisterClassA(&windowClass) ||
                !CreateWindowExA(0, argv[i + 1], "Sketra", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                 200, 100, NULL, NULL, instance, NULL)) {
                return 3;
            }
        } else if (strcmp(argv[i], "--mutex") == 0 && mutexCount < 16) {
            HANDLE mutex = CreateMutexA(NULL, TRUE, argv[i + 1]);
            if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
                return 3;
            }
            mutexes[mutexCount++] = mutex;
        } else if (strcmp(argv[i], "--file") == 0 && fileCount < 16) {
            HANDLE file = CreateFileA(argv[i + 1], GENERIC_READ, 0, NULL, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, NULL);
            if (file == INVALID_HANDLE_VALUE) {
                return 3;
            }
            files[fileCount++] = file;
        } else {
            return 2;
        }
    }
    HANDLE readyFile =
        CreateFileA(ready, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (readyFile == INVALID_HANDLE_VALUE) {
        return 3;
    }
    CloseHandle(readyFile);
    while (!FileExists(release)) {
        MSG message;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        }
    }
    for (int i = 0; i < mutexCount; ++i) {
        ReleaseMutex(mutexes[i]);
        CloseHandle(mutexes[i]);
    }
    for (int i = 0; i < fileCount; ++i) {
        CloseHandle(files[i]);
    }
    return 0;
}

static BOOL EndsInTemp(const char* name) {
    size_t length = strlen(name);
    return length > 4 && strcmp(name + length - 4, "Temp") == 0;
}

static int Scan(int argc, char** argv) {
    if (argc != 8) {
        return 2;
    }
    const char* folder = argv[2];
    DWORD holdMs = (DWORD)atoi(argv[3]);
    int count = atoi(argv[4]);
    const char* release = argv[6];
    const char* log = argv[7];
    char pattern[MAX_PATH];
    if (lstrlenA(folder) + 8 >= MAX_PATH) {
        return 2;
    }
    lstrcpyA(pattern, folder);
    lstrcatA(pattern, "\\*Temp");
    HANDLE readyFile =
        CreateFileA(argv[5], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (readyFile == INVALID_HANDLE_VALUE) {
        return 3;
    }
    CloseHandle(readyFile);
    int held = 0;
    while (held < count && !FileExists(release)) {
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA(pattern, &found);
        BOOL caught = FALSE;
        if (find != INVALID_HANDLE_VALUE) {
            do {
                char path[MAX_PATH];
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                    !EndsInTemp(found.cFileName) ||
                    lstrlenA(folder) + 1 + lstrlenA(found.cFileName) >= MAX_PATH) {
                    continue;
                }
                lstrcpyA(path, folder);
                lstrcatA(path, "\\");
                lstrcatA(path, found.cFileName);
                /* Fails while the writer holds it alone: tried again at once. */
                HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, NULL);
                if (file == INVALID_HANDLE_VALUE) {
                    continue;
                }
                char line[MAX_PATH + 8];
                lstrcpyA(line, "held ");
                lstrcatA(line, path);
                lstrcatA(line, "\n");
                AppendLine(log, line);
                Sleep(holdMs);
                CloseHandle(file);
                ++held;
                caught = TRUE;
                break;
            } while (FindNextFileA(find, &found));
            FindClose(find);
        }
        if (caught) {
            /* The same file is not held twice: wait until the updater has
             * moved it on. */
            Sleep(200);
        }
    }
    while (!FileExists(release)) {
        Sleep(20);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "--hold") == 0) {
        return Hold(argc, argv);
    }
    if (argc >= 2 && strcmp(argv[1], "--scan") == 0) {
        return Scan(argc, argv);
    }
    return LogStart();
}
