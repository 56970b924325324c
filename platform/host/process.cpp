// Time, threads and processes on the host. SKUPDATE_LOCAL_TIME
// ("YYYY-MM-DD HH:MM:SS") fixes the local time, so logs can be compared in tests;
// SKUPDATE_FAST_SLEEP shortens sleeps.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host/host.h"
#include "platform/platform.h"

extern char** environ;

namespace {

struct ThreadStart {
    OsThreadRoutine routine;
    void* argument;
};

void* ThreadMain(void* parameter) {
    ThreadStart start = *static_cast<ThreadStart*>(parameter);
    delete static_cast<ThreadStart*>(parameter);
    start.routine(start.argument);
    return nullptr;
}

// The program of a script's "#!" line, or "" for anything else.
std::string ScriptInterpreter(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        return "";
    }
    char line[256] = "";
    bool read = fgets(line, sizeof line, file) != nullptr;
    fclose(file);
    if (!read || line[0] != '#' || line[1] != '!') {
        return "";
    }
    std::string interpreter(line + 2);
    size_t end = interpreter.find_first_of(" \t\r\n");
    return interpreter.substr(0, end);
}

} // namespace

std::vector<std::string> HostSplitCommandLine(const char* commandLine) {
    // The Windows rules: blanks separate arguments outside quotes; 2n
    // backslashes before a quote give n and the quote delimits, 2n+1 give n and
    // a literal quote; other backslashes stand for themselves.
    std::vector<std::string> arguments;
    std::string current;
    bool inQuotes = false, any = false;
    for (const char* p = commandLine;; ++p) {
        if (*p == 0 || ((*p == ' ' || *p == '\t') && !inQuotes)) {
            if (any) {
                arguments.push_back(current);
            }
            current.clear();
            any = false;
            if (*p == 0) {
                break;
            }
            continue;
        }
        any = true;
        if (*p == '\\') {
            size_t backslashes = 0;
            while (p[backslashes] == '\\') {
                ++backslashes;
            }
            if (p[backslashes] == '"') {
                current.append(backslashes / 2, '\\');
                if (backslashes % 2) {
                    current.push_back('"');
                    p += backslashes;
                } else {
                    p += backslashes - 1;
                }
            } else {
                current.append(backslashes, '\\');
                p += backslashes - 1;
            }
        } else if (*p == '"') {
            if (inQuotes && p[1] == '"') {
                current.push_back('"'); // "" inside quotes is a literal quote
                ++p;
            } else {
                inQuotes = !inQuotes;
            }
        } else {
            current.push_back(*p);
        }
    }
    return arguments;
}

void OsGetLocalTime(OsLocalTime* time) {
    const char* fixed = getenv("SKUPDATE_LOCAL_TIME");
    if (fixed && sscanf(fixed, "%d-%d-%d %d:%d:%d", &time->year, &time->month, &time->day,
                        &time->hour, &time->minute, &time->second) == 6) {
        return;
    }
    time_t now = ::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    time->year = local.tm_year + 1900;
    time->month = local.tm_mon + 1;
    time->day = local.tm_mday;
    time->hour = local.tm_hour;
    time->minute = local.tm_min;
    time->second = local.tm_sec;
}

void OsSleep(uint32_t milliseconds) {
    // SKUPDATE_FAST_SLEEP shortens every sleep fifty times, for test suites
    // that run the updater hundreds of times.
    if (getenv("SKUPDATE_FAST_SLEEP")) {
        milliseconds /= 50;
    }
    struct timespec wait = {static_cast<time_t>(milliseconds / 1000),
                            static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

bool OsStartThread(OsThreadRoutine routine, void* argument) {
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    ThreadStart* start = new ThreadStart{routine, argument};
    int error = pthread_create(&thread, &attributes, ThreadMain, start);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete start;
        HostSetErrorFromErrno(error);
        return false;
    }
    return true;
}

bool OsStartProcess(const char* path, const char* commandLine) {
    std::string program = HostPath(path);
    struct stat st;
    if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        HostSetError(kOsErrorFileNotFound);
        return false;
    }
    std::vector<std::string> arguments = HostSplitCommandLine(commandLine);
    if (arguments.empty()) {
        arguments.push_back(path);
    }
    // Windows runs any program file; the host needs an execute bit. A script
    // without one (an expanded file never has it) is run by its interpreter,
    // as the kernel would run it: the "#!" line's program, then the script.
    if (access(program.c_str(), X_OK) != 0) {
        std::string interpreter = ScriptInterpreter(program);
        if (interpreter.empty()) {
            HostSetError(kOsErrorAccessDenied);
            return false;
        }
        arguments.insert(arguments.begin() + 1, program);
        arguments[0] = interpreter;
        program = interpreter;
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        HostSetErrorFromErrno(error);
        return false;
    }
    // An application started with administrator rights is marked: it would
    // write files the user does not own.
    HostLogMessage("Started: " + std::string(path) + " " + commandLine +
                   (OsIsElevated() ? " [elevated]" : ""));
    return true;
}
