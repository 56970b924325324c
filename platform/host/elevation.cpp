// Rights on the host. The emulated machine may deny writes to folders, as
// Windows denies a standard user's process writes to "C:\Program Files":
// <prefix>/denied.txt names one Windows folder a line, and file creation,
// deletion, renames, copies, attribute changes and new folders in it and below
// fail with access denied (5) unless the process is elevated. A line that
// starts with "!" denies elevated processes too (a folder only the system may
// write). Such a folder, and all below it, is one only administrators can
// change (OsFolderIsProtected) when the folder above it is a drive's root (the
// folders above a denied one are otherwise the users', who may rename it away)
// and no folder on the way to it is a link (a symbolic link in the prefix).
// A line that starts with "~" is a folder whose owner, a standard user, denied
// himself writes: the updater's writes there fail as in a denied folder, but
// its owner can grant them back, so it proves nothing (and a test may play
// that owner writing there). A line that starts with "+" is a denied folder
// whose access list gives users rights over what is made inside it (entries
// for "subfolders and files only"): users may not make entries in it, but
// each entry standing there is theirs unless it was made protected
// (private.txt); it proves nothing either.
//
// A process is elevated when SKUPDATE_ELEVATED is set (not "0"). The "runas"
// start runs this executable again with SKUPDATE_ELEVATED=1 and waits for it;
// SKUPDATE_ELEVATION=decline makes the user decline instead, and
// SKUPDATE_ELEVATION=account makes the user give the credentials of another
// account (a standard user's way), whose temporary folder is C:\Admin\Temp\.
// Every request is logged as "Elevation: ARGUMENTS" (with " [declined]") in
// messages.log.
//
// <prefix>/private.txt names the folders a process made for administrators
// only (OsCreatePrivateFolder): writes there are denied to a process without
// the rights, as denied.txt's are. The started process hands its exit code
// back through a pipe (SKUPDATE_EXIT_FD): Windows has 32 bits of it, a host
// exit status 8.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "format/little_endian.h"
#include "format/path_name.h"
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

struct DeniedFolder {
    std::string folder; // a Windows path, without a trailing backslash
    bool evenElevated;  // "!": denied to elevated processes too
    bool ownerDenied;   // "~": the owner denied himself writes
    bool madeLoose;     // "+": what is made inside is the users'
};

std::vector<DeniedFolder> DeniedFolders() {
    std::vector<DeniedFolder> folders;
    std::ifstream list(HostPrefix() + "/denied.txt");
    std::string line;
    while (std::getline(list, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        DeniedFolder denied = {line, false, false, false};
        if (!line.empty() && (line[0] == '!' || line[0] == '~' || line[0] == '+')) {
            denied.evenElevated = line[0] == '!';
            denied.ownerDenied = line[0] == '~';
            denied.madeLoose = line[0] == '+';
            denied.folder = line.substr(1);
        }
        while (!denied.folder.empty() && denied.folder.back() == '\\') {
            denied.folder.pop_back();
        }
        if (!denied.folder.empty()) {
            folders.push_back(denied);
        }
    }
    return folders;
}

// "C:\Program Files": the folder above is a drive's root, whose entries users
// cannot rename or delete (they may only make new ones).
bool IsBelowDriveRoot(const std::string& folder) {
    size_t last = folder.rfind('\\');
    return last == 2 && folder.size() > 3 && folder[1] == ':';
}

bool IsPrivate(const std::string& hostPath) {
    std::ifstream privates(HostPrefix() + "/private.txt");
    std::string folder;
    while (std::getline(privates, folder)) {
        if (!folder.empty() && IsWithin(hostPath, HostPath(folder.c_str()))) {
            return true;
        }
    }
    return false;
}

// True when hostPath lies in an entry that stands in a "+" folder and was not
// made protected: its rights are what the folder handed down, the users'.
bool MadeLoose(const std::string& hostPath, const DeniedFolder& denied) {
    if (!denied.madeLoose) {
        return false;
    }
    std::string folder = HostPath(denied.folder.c_str());
    if (hostPath.size() <= folder.size() + 1 || !IsWithin(hostPath, folder)) {
        return false;
    }
    size_t end = hostPath.find('/', folder.size() + 1);
    std::string entry = hostPath.substr(0, end);
    struct stat st;
    return lstat(entry.c_str(), &st) == 0 && !IsPrivate(hostPath);
}

} // namespace

void HostAddPrivateFolder(const char* windowsPath) {
    std::ofstream list(HostPrefix() + "/private.txt", std::ios::app);
    list << windowsPath << "\n";
}

void HostRemovePrivateFolder(const char* windowsPath) {
    std::string list = HostPrefix() + "/private.txt";
    std::ifstream in(list);
    std::string line, kept;
    std::string gone = HostPath(windowsPath);
    while (std::getline(in, line)) {
        if (!line.empty() && HostPath(line.c_str()) != gone) {
            kept += line + "\n";
        }
    }
    in.close();
    std::ofstream(list, std::ios::trunc) << kept;
}

void HostMovePrivateMark(const char* from, const char* to) {
    std::string hostFrom = HostPath(from), hostTo = HostPath(to);
    std::string list = HostPrefix() + "/private.txt";
    std::ifstream in(list);
    std::string line, kept;
    bool changed = false;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        std::string hostLine = HostPath(line.c_str());
        if (hostLine == hostTo) {
            changed = true; // the replaced file's list goes with it
            continue;
        }
        if (hostLine == hostFrom) {
            changed = true;
            line = to;
        }
        kept += line + "\n";
    }
    in.close();
    if (changed) {
        std::ofstream(list, std::ios::trunc) << kept;
    }
}

void HostReportExitCode(uint32_t code) {
    const char* pipe = getenv("SKUPDATE_EXIT_FD");
    if (pipe && *pipe) {
        int fd = atoi(pipe);
        unsigned char bytes[4];
        WriteLittleEndian32(bytes, code);
        if (write(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
            return; // the starting process then sees no outcome
        }
    }
}

bool HostWriteDenied(const std::string& hostPath) {
    bool elevated = OsIsElevated();
    if (!elevated && IsPrivate(hostPath)) {
        HostSetError(kOsErrorAccessDenied);
        return true;
    }
    // An entry of a "+" folder has its own rights, whatever folders above it
    // deny: only the system's "!" ones reach it.
    std::vector<DeniedFolder> folders = DeniedFolders();
    bool loose = false;
    for (const DeniedFolder& denied : folders) {
        loose = loose || MadeLoose(hostPath, denied);
    }
    for (const DeniedFolder& denied : folders) {
        if ((denied.evenElevated || (!elevated && !loose)) &&
            IsWithin(hostPath, HostPath(denied.folder.c_str()))) {
            HostSetError(kOsErrorAccessDenied);
            return true;
        }
    }
    return false;
}

bool HostUserMayChange(const char* windowsPath) {
    std::string hostPath = HostPath(windowsPath);
    bool denied = false;
    for (const DeniedFolder& folder : DeniedFolders()) {
        if (IsWithin(hostPath, HostPath(folder.folder.c_str()))) {
            if (folder.ownerDenied || MadeLoose(hostPath, folder)) {
                return true;
            }
            denied = true;
        }
    }
    return !denied && !IsPrivate(hostPath);
}

namespace {

// True when folder, or a folder above it, is a link: its rights are its
// target's, which the denied folders above its own name say nothing of, as
// Windows' walk reads the target's descriptor while it goes on above the
// link's name.
bool LinkOnTheWay(const char* folder) {
    std::string path(folder);
    UseBackslashes(&path[0]);
    for (size_t end = path.find('\\', 3);; end = path.find('\\', end + 1)) {
        if (OsIsLink(path.substr(0, end).c_str())) {
            return true;
        }
        if (end == std::string::npos) {
            return false;
        }
    }
}

} // namespace

bool OsFolderIsProtected(const char* folder) {
    if (LinkOnTheWay(folder)) {
        return false;
    }
    std::string hostFolder = HostPath(folder);
    bool protectedFolder = false;
    for (const DeniedFolder& denied : DeniedFolders()) {
        if (!IsWithin(hostFolder, HostPath(denied.folder.c_str()))) {
            continue;
        }
        if (denied.ownerDenied || denied.madeLoose) {
            // Its owner, or the owner of a folder above it, can change it; or
            // users own what the copy would make in it.
            return false;
        }
        protectedFolder = protectedFolder || IsBelowDriveRoot(denied.folder);
    }
    return protectedFolder;
}

bool OsRandomBytes(void* bytes, size_t size) {
    unsigned char* next = static_cast<unsigned char*>(bytes);
    while (size > 0) {
        ssize_t got = getrandom(next, size, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            HostSetErrorFromErrno(got < 0 ? errno : EIO);
            return false;
        }
        next += got;
        size -= static_cast<size_t>(got);
    }
    return true;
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

bool OsRunElevatedAndWait(const char* arguments, uint32_t* exitCode) {
    *exitCode = 0;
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

    int exitPipe[2];
    if (pipe(exitPipe) != 0) {
        HostSetErrorFromErrno(errno);
        return false;
    }
    fcntl(exitPipe[0], F_SETFD, FD_CLOEXEC);
    std::string elevated = std::string(kElevatedVariable) + "=1";
    std::string exitFd = "SKUPDATE_EXIT_FD=" + std::to_string(exitPipe[1]);
    // The copy counts no operations of its own for a kill or an operation log:
    // those are the process's they were given to (a test kills the first
    // process after its copy ended).
    std::vector<char*> env;
    for (char** variable = environ; *variable; ++variable) {
        if (!IsVariable(*variable, kElevatedVariable) && !IsVariable(*variable, "SKUPDATE_TEMP") &&
            !IsVariable(*variable, "SKUPDATE_EXIT_FD") &&
            !IsVariable(*variable, "SKUPDATE_ANSWERS") &&
            !IsVariable(*variable, "SKUPDATE_KILL_AFTER") &&
            !IsVariable(*variable, "SKUPDATE_FAULT_LOG")) {
            env.push_back(*variable);
        }
    }
    std::string answers = std::string("SKUPDATE_ANSWERS=") + HostAnswersLeft();
    if (getenv("SKUPDATE_ANSWERS")) {
        env.push_back(answers.data());
    }
    env.push_back(elevated.data());
    env.push_back(exitFd.data());
    std::string otherTemp = "SKUPDATE_TEMP=C:\\Admin\\Temp\\";
    if (answer && strcmp(answer, "account") == 0) {
        env.push_back(otherTemp.data());
    }
    env.push_back(nullptr);

    pid_t pid = 0;
    int error = posix_spawn(&pid, program, nullptr, nullptr, argv.data(), env.data());
    close(exitPipe[1]);
    if (error != 0) {
        close(exitPipe[0]);
        HostSetErrorFromErrno(error);
        return false;
    }
    unsigned char bytes[4];
    size_t got = 0;
    for (ssize_t n;
         got < sizeof bytes && (n = read(exitPipe[0], bytes + got, sizeof bytes - got)) != 0;) {
        if (n < 0 && errno != EINTR) {
            break;
        }
        got += n > 0 ? static_cast<size_t>(n) : 0;
    }
    close(exitPipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A process that ended without reporting (killed) returned nothing.
    ReadLittleEndian32(bytes, got, 0, exitCode);
    return true;
}
