// Rights on the host. The emulated machine may deny writes to folders, as
// Windows denies a standard user's process writes to "C:\Program Files":
// <prefix>/denied.txt names one Windows folder a line, and file creation,
// deletion, renames, copies, attribute changes and new folders in it and below
// fail with access denied (5) unless the process is elevated. A line that
// starts with "!" denies elevated processes too (a folder only the system may
// write).
//
// A process is elevated when SKUPDATE_ELEVATED is set (not "0"). The "runas"
// start runs this executable again with SKUPDATE_ELEVATED=1 and waits for it;
// SKUPDATE_ELEVATION=decline makes the user decline instead, and
// SKUPDATE_ELEVATION=account makes the user give the credentials of another
// account (a standard user's way), whose temporary folder is C:\Admin\Temp\.
// Every request is logged as "Elevation: ARGUMENTS" (with " [declined]") in
// messages.log.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/host/host.h"
#include "platform/platform.h"

extern char** environ;

namespace {

const char kElevatedVariable[] = "SKUPDATE_ELEVATED";

bool IsVariable(const char* entry, const char* name) {
    size_t length = strlen(name);
    return strncmp(entry, name, length) == 0 && entry[length] == '=';
}

bool IsWithin(const std::string& hostPath, const std::string& folder) {
    return hostPath.compare(0, folder.size(), folder) == 0 &&
           (hostPath.size() == folder.size() || hostPath[folder.size()] == '/');
}

} // namespace

bool HostWriteDenied(const std::string& hostPath) {
    std::ifstream list(HostPrefix() + "/denied.txt");
    std::string line;
    bool elevated = OsIsElevated();
    while (std::getline(list, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        bool evenElevated = !line.empty() && line[0] == '!';
        std::string folder = line.substr(evenElevated ? 1 : 0);
        if (folder.empty() || (elevated && !evenElevated)) {
            continue;
        }
        if (IsWithin(hostPath, HostPath(folder.c_str()))) {
            HostSetError(kOsErrorAccessDenied);
            return true;
        }
    }
    return false;
}

bool OsIsElevated() {
    const char* elevated = getenv(kElevatedVariable);
    return elevated && *elevated && strcmp(elevated, "0") != 0;
}

bool OsCanWriteFolder(const char* folder) {
    std::string hostFolder = HostPath(folder);
    struct stat st;
    if (stat(hostFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        HostSetError(kOsErrorPathNotFound);
        return false;
    }
    // A kill between the two steps leaves the probe; the next probe cuts and
    // removes it (Windows deletes its probe on close, even on a kill).
    std::string name = hostFolder + "/" + kWriteProbeName;
    if (HostWriteDenied(name)) {
        return false;
    }
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    close(fd);
    if (unlink(name.c_str()) != 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool OsRunElevatedAndWait(const char* arguments) {
    const char* answer = getenv("SKUPDATE_ELEVATION");
    if (answer && strcmp(answer, "decline") == 0) {
        HostLogMessage(std::string("Elevation: ") + arguments + " [declined]");
        HostSetError(kOsErrorCancelled);
        return false;
    }
    HostLogMessage(std::string("Elevation: ") + arguments);

    char program[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    program[length] = 0;
    std::vector<std::string> words = HostSplitCommandLine(arguments);
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    std::string elevated = std::string(kElevatedVariable) + "=1";
    std::vector<char*> env;
    for (char** variable = environ; *variable; ++variable) {
        if (!IsVariable(*variable, kElevatedVariable) && !IsVariable(*variable, "SKUPDATE_TEMP")) {
            env.push_back(*variable);
        }
    }
    env.push_back(elevated.data());
    std::string otherTemp = "SKUPDATE_TEMP=C:\\Admin\\Temp\\";
    if (answer && strcmp(answer, "account") == 0) {
        env.push_back(otherTemp.data());
    }
    env.push_back(nullptr);

    pid_t pid = 0;
    int error = posix_spawn(&pid, program, nullptr, nullptr, argv.data(), env.data());
    if (error != 0) {
        HostSetErrorFromErrno(error);
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}
