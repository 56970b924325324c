// Runs the table in profile_cases.h through the platform layer's profile
// functions and prints one line per case. Built against either backend: with the
// win32 one it measures the system's own functions (under Wine), with the host
// one our emulation; profile_diff.sh compares the two outputs.
//
// usage: profile_probe FOLDER   (a Windows path, e.g. C:\probe; created if absent)
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "tests/wine/profile_cases.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include "platform/host/host.h"
#endif

namespace {

// The path the C library opens for a Windows path.
std::string LocalPath(const std::string& windowsPath) {
#ifdef _WIN32
    return windowsPath;
#else
    return HostPath(windowsPath.c_str());
#endif
}

bool WriteBytes(const std::string& path, const char* text, unsigned size) {
    FILE* file = fopen(LocalPath(path).c_str(), "wb");
    if (!file) {
        return false;
    }
    std::string bytes = size ? std::string(text, size) : std::string(text);
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

bool ReadBytes(const std::string& path, std::string* bytes) {
    FILE* file = fopen(LocalPath(path).c_str(), "rb");
    if (!file) {
        return false;
    }
    bytes->clear();
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes->append(chunk, got);
    }
    fclose(file);
    return true;
}

// Printable ASCII as is; quotes, backslashes and everything else escaped.
std::string Quote(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n' || c == '\x1A';
}

std::string Trim(const std::string& s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && IsBlank(s[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(s[end - 1])) {
        --end;
    }
    return s.substr(begin, end - begin);
}

// The file's lines in the layout Wine writes: blank lines dropped, names and
// values trimmed, a section header cut after its last ']', one LF after each.
std::string Relayout(const std::string& bytes) {
    std::string out;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        std::string line = Trim(bytes.substr(start, end - start));
        start = end + 1;
        size_t close = line.rfind(']');
        size_t equals = line.find('=');
        if (line.empty()) {
            continue;
        } else if (line[0] == '[' && close != std::string::npos && close > 0) {
            line = "[" + Trim(line.substr(1, close - 1)) + "]";
        } else if (equals != std::string::npos) {
            line = Trim(line.substr(0, equals)) + "=" + Trim(line.substr(equals + 1));
        }
        out += line + "\n";
    }
    return out;
}

template <size_t n>
bool Listed(const char* const (&names)[n], const char* name) {
    for (const char* known : names) {
        if (std::string(known) == name) {
            return true;
        }
    }
    return false;
}

// The tag of a case whose lines may differ: " [relayout]" (Wine's file layout)
// or " [windows]" (the host keeps a Windows rule that Wine does not).
std::string Tag(const char* name) {
    return Listed(kWindowsRuleCases, name)    ? " [windows]"
           : Listed(kWineRelayoutCases, name) ? " [relayout]"
                                              : "";
}

std::string RunCase(const std::string& folder, const ProfileCase& c) {
    std::string path = folder + "\\" + c.name + ".ini";
    remove(LocalPath(path).c_str());
    if (c.text && !WriteBytes(path, c.text, c.size)) {
        return "cannot write the file";
    }
    char line[512];
    switch (c.op) {
    case kProbeInt: {
        int value = OsProfileInt(c.section, c.key, c.number, path.c_str());
        snprintf(line, sizeof line, "int=%d", value);
        return line;
    }
    case kProbeString: {
        // A buffer of sentinels shows what the call wrote, one byte past the size.
        char buffer[80];
        for (char& b : buffer) {
            b = '#';
        }
        uint32_t size = static_cast<uint32_t>(c.number);
        uint32_t copied = OsProfileString(c.section, c.key, c.value, buffer, size, path.c_str());
        snprintf(line, sizeof line, "ret=%u buffer=", copied);
        return line + Quote(std::string(buffer, size + 1));
    }
    case kProbeWrite: {
        bool ok = OsProfileWriteString(c.section, c.key, c.value, path.c_str());
        std::string after;
        if (!ReadBytes(path, &after)) {
            return std::string(ok ? "ok" : "failed") + " file=<none>";
        }
        // A second line with the file in Wine's layout, which must agree even
        // where Wine's bytes differ.
        return std::string(ok ? "ok" : "failed") + " file=" + Quote(after) + "\n" + c.name +
               (Listed(kWindowsRuleCases, c.name) ? " [windows]" : "") +
               " [lines]: " + Quote(Relayout(after));
    }
    }
    return "unknown operation";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: profile_probe FOLDER\n");
        return 2;
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::string folder = argv[1];
    OsCreateFolder(folder.c_str());
    for (const ProfileCase& c : kProfileCases) {
        printf("%s%s: %s\n", c.name, Tag(c.name).c_str(), RunCase(folder, c).c_str());
    }
    return 0;
}
