#include "platform/host/host.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

#include "platform/platform.h"

namespace {

thread_local uint32_t lastError = 0;

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The host name of component in folder: itself when it exists, otherwise the
// first entry that equals it without regard to case, otherwise itself.
std::string ResolveComponent(const std::string& folder, const std::string& component) {
    std::string exact = folder + "/" + component;
    if (Exists(exact)) {
        return component;
    }
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) {
        return component;
    }
    std::string match = component;
    while (struct dirent* entry = readdir(dir)) {
        if (HostSameName(entry->d_name, component.c_str())) {
            match = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return match;
}

// C:\ always exists on Windows; the prefix may be new.
void EnsureSystemDrive(const std::string& driveRoot) {
    thread_local std::string ensured;
    if (ensured == driveRoot) {
        return;
    }
    mkdir(driveRoot.substr(0, driveRoot.rfind('/')).c_str(), 0755);
    mkdir(driveRoot.c_str(), 0755);
    ensured = driveRoot;
}

// Windows drops trailing dots from the names of a path, and trailing blanks
// too from its last name: "SKUpdate.ini." and "SKUpdate.ini " open
// "SKUpdate.ini", "Sub.\a" opens "Sub\a" (measured under Wine). A name made
// only of them stays.
std::string WithoutTrailingDots(const std::string& component, bool last) {
    size_t end = component.size();
    while (end > 0 && (component[end - 1] == '.' || (last && component[end - 1] == ' '))) {
        --end;
    }
    return end == 0 ? component : component.substr(0, end);
}

} // namespace

void OsSetLastError(uint32_t code) {
    HostSetError(code);
}

uint32_t OsLastError() {
    return lastError;
}

bool OsNameFitsCodePage(const char*) {
    return true; // bytes, with no code page to fit
}

void OsRefusedName(char* buffer, uint32_t size) {
    // Host names are bytes, handed out as they are: none is ever refused.
    if (size) {
        buffer[0] = 0;
    }
}

void HostSetError(uint32_t code) {
    lastError = code;
}

void HostSetErrorFromErrno(int e) {
    switch (e) {
    case ENOENT:
        // Windows tells a missing file from a missing folder on the way to it;
        // callers that care check the folder themselves.
        lastError = kOsErrorFileNotFound;
        break;
    case ENOTDIR:
        lastError = kOsErrorPathNotFound;
        break;
    case EEXIST:
    case ENOTEMPTY:
        lastError = kOsErrorAlreadyExists;
        break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        lastError = kOsErrorAccessDenied;
        break;
    case EWOULDBLOCK:
        lastError = kOsErrorSharingViolation;
        break;
    case ENOSPC:
        lastError = 112; // ERROR_DISK_FULL
        break;
    case EXDEV:
        lastError = kOsErrorNotSameDevice;
        break;
    default:
        lastError = 31; // ERROR_GEN_FAILURE
        break;
    }
}

bool HostSameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<unsigned char>(x + ('a' - 'A'));
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<unsigned char>(y + ('a' - 'A'));
        }
        if (x != y) {
            return false;
        }
        if (x == 0) {
            return true;
        }
    }
}

bool HostIsReadOnly(const std::string& hostPath) {
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR);
}

std::string HostPrefix() {
    const char* prefix = getenv("SKUPDATE_PREFIX");
    if (prefix && *prefix) {
        return prefix;
    }
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.skupdate";
}

std::string HostPath(const char* windowsPath) {
    std::string text(windowsPath);
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::string root;
    size_t start = 0;
    unsigned char first = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    if (text.size() >= 2 && letter && text[1] == ':') {
        char drive = static_cast<char>(first | 0x20);
        root = HostPrefix() + "/drive_" + drive;
        start = 2;
        if (drive == 'c') {
            EnsureSystemDrive(root);
        }
    } else if (!text.empty() && text[0] == '/') {
        root = HostPrefix() + "/drive_c";
        EnsureSystemDrive(root);
    } else {
        root = ".";
    }

    std::vector<std::string> components;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string component = text.substr(start, end - start);
        if (component == "..") {
            if (!components.empty()) {
                components.pop_back();
            }
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }

    for (size_t i = 0; i < components.size(); ++i) {
        components[i] = WithoutTrailingDots(components[i], i + 1 == components.size());
    }
    // Most paths name a folder that exists with its own letter case: one
    // look-up of it finds what resolving each of its names in turn would, as
    // a name that exists as written resolves to itself.
    std::string path = root;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        path += "/" + components[i];
    }
    if (components.empty()) {
        return path;
    }
    if (Exists(path)) {
        return path + "/" + ResolveComponent(path, components.back());
    }
    path = root;
    for (const std::string& name : components) {
        path += "/" + ResolveComponent(path, name);
    }
    return path;
}
