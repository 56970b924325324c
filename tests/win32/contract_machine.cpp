// The Windows contract machine: a new folder in the temporary folder, named
// by GetTempFileNameA, removed with its files (read-only ones too) at the end.
// It reaches its files through the wide calls: a name the tests make in
// Unicode has no exact ANSI twin.
#include "tests/support/contract_machine.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/platform.h"

namespace {

std::wstring Wide(const std::string& text, UINT codePage) {
    int size = MultiByteToWideChar(codePage, 0, text.c_str(), -1, NULL, 0);
    std::vector<wchar_t> wide(size > 0 ? size : 1);
    MultiByteToWideChar(codePage, 0, text.c_str(), -1, wide.data(), size);
    return wide.data();
}

// Wine 8 makes no link through Windows' own calls: CreateSymbolicLinkW is a
// stub that succeeds and makes nothing, FSCTL_SET_REPARSE_POINT is not
// supported, "mklink /J" fails. It shows a Unix symbolic link to a folder as a
// reparse point, and starts a Unix program as it would a Windows one, but
// without a process handle to wait on: the test waits for the link's change.
bool RunUnixUntil(const std::string& commandLine, const std::wstring& path, bool (*done)(DWORD)) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int i = 0; i < 1000; ++i) {
        if (done(GetFileAttributesW(path.c_str()))) {
            return true;
        }
        Sleep(10);
    }
    return false;
}

// The Unix path of a Windows one under Wine, quoted for a command line.
std::string QuotedUnixPath(const std::wstring& path) {
    typedef char*(CDECL * ToUnix)(LPCWSTR);
    FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    ToUnix toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(found));
    char* unixPath = toUnix ? toUnix(path.c_str()) : NULL;
    if (!unixPath) {
        throw std::runtime_error("no Unix path");
    }
    std::string quoted = std::string("\"") + unixPath + "\"";
    HeapFree(GetProcessHeap(), 0, unixPath);
    return quoted;
}

bool IsLinkAttributes(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsGone(DWORD attributes) {
    return attributes == INVALID_FILE_ATTRIBUTES;
}

// A junction (a mount point reparse point), which Windows lets any user make.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
    if (!CreateDirectoryW(link.c_str(), NULL)) {
        return false;
    }
    HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, NULL);
    bool made = false;
    if (folder != INVALID_HANDLE_VALUE) {
        // The mount point's data: tag, data length, reserved; then the offsets
        // and lengths in bytes of the substitute name ("\??\C:\...") and the
        // print name, each stored with its terminator.
        std::wstring substitute = L"\\??\\" + target;
        WORD substituteBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
        WORD printBytes = static_cast<WORD>(target.size() * sizeof(wchar_t));
        WORD dataLength = static_cast<WORD>(8 + substituteBytes + 2 + printBytes + 2);
        std::vector<BYTE> buffer(8 + dataLength, 0);
        DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
        WORD fields[] = {dataLength, 0, 0, substituteBytes, static_cast<WORD>(substituteBytes + 2),
                         printBytes};
        memcpy(&buffer[0], &tag, 4);
        memcpy(&buffer[4], fields, sizeof fields);
        memcpy(&buffer[16], substitute.c_str(), substituteBytes);
        memcpy(&buffer[16 + substituteBytes + 2], target.c_str(), printBytes);
        DWORD returned = 0;
        made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                               static_cast<DWORD>(buffer.size()), NULL, 0, &returned, NULL);
        CloseHandle(folder);
    }
    if (!made) {
        RemoveDirectoryW(link.c_str());
    }
    return made;
}

// Removes a link, never what it leads to. Wine deletes a Unix link's target
// (or fails) where Windows removes the link, so under Wine Unix does it.
void RemoveLink(const std::wstring& link, bool folder) {
    if (ContractMachine::UnderWine()) {
        RunUnixUntil("Z:\\bin\\rm -f " + QuotedUnixPath(link), link, IsGone);
    } else if (folder) {
        RemoveDirectoryW(link.c_str());
    } else {
        DeleteFileW(link.c_str());
    }
}

// Removes a folder and everything in it but what its links lead to. Paths go
// through "\\?\", which keeps a name ending in a dot or a blank as it is.
void RemoveTree(const std::wstring& path) {
    const std::wstring exact = L"\\\\?\\" + path;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((exact + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                RemoveLink(path + L"\\" + name, folder);
                continue;
            }
            std::wstring child = exact + L"\\" + name;
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (folder) {
                RemoveTree(path + L"\\" + name);
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(exact.c_str());
}

} // namespace

struct ContractMachine::Backend {
    // The links made, removed first: once what it leads to is gone, Wine no
    // longer shows a link as one.
    std::vector<std::wstring> links;
};

ContractMachine::ContractMachine() : backend_(new Backend) {
    char temp[MAX_PATH];
    char name[MAX_PATH];
    if (OsTempPath(temp, sizeof temp) == 0 || GetTempFileNameA(temp, "skc", 0, name) == 0) {
        throw std::runtime_error("no temporary name");
    }
    DeleteFileA(name);
    if (!OsCreateFolder(name)) {
        throw std::runtime_error(std::string("cannot create ") + name);
    }
    folder_ = std::string(name) + "\\";
}

ContractMachine::~ContractMachine() {
    for (const std::wstring& link : backend_->links) {
        RemoveLink(link, true);
    }
    RemoveTree(Wide(folder_.substr(0, folder_.size() - 1), CP_ACP));
}

void ContractMachine::Write(const std::string& name, const std::string& bytes) const {
    OsFile file = OsFileCreate(Path(name).c_str());
    if (file == kOsNoFile) {
        throw std::runtime_error("cannot create " + Path(name));
    }
    uint32_t written = 0;
    bool ok = OsFileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    OsFileClose(file);
    if (!ok) {
        throw std::runtime_error("cannot write " + Path(name));
    }
}

void ContractMachine::WriteExactName(const std::string& name, const std::string& bytes) const {
    // "\\?\" keeps the name from the trimming of a path.
    std::wstring path = L"\\\\?\\" + Wide(folder_, CP_ACP) + Wide(name, CP_UTF8);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    bool ok = file != INVALID_HANDLE_VALUE &&
              WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL) &&
              written == bytes.size();
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    if (!ok) {
        throw std::runtime_error("cannot write " + Path(name));
    }
}

bool ContractMachine::MakeFolderLink(const std::string& name, const std::string& target) const {
    std::wstring link = Wide(Path(name), CP_ACP);
    std::wstring to = Wide(Path(target), CP_ACP);
    backend_->links.push_back(link);
    if (MakeJunction(link, to)) {
        return true;
    }
    return UnderWine() &&
           RunUnixUntil("Z:\\bin\\ln -s " + QuotedUnixPath(to) + " " + QuotedUnixPath(link), link,
                        IsLinkAttributes);
}

std::string ContractMachine::Read(const std::string& name) const {
    OsFile file = OsFileOpenRead(Path(name).c_str());
    if (file == kOsNoFile) {
        return "(cannot open)";
    }
    std::string bytes(OsFileSize(file), '\0');
    uint32_t got = 0;
    OsFileRead(file, &bytes[0], static_cast<uint32_t>(bytes.size()), &got);
    OsFileClose(file);
    return bytes.substr(0, got);
}

bool ContractMachine::Exists(const std::string& name) const {
    return GetFileAttributesA(Path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

uint64_t ContractMachine::FileNumber(const std::string& name) const {
    HANDLE file = CreateFileA(Path(name).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, 0, NULL);
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    return ok ? (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

std::string ContractMachine::UniqueName(const std::string& stem) const {
    // Named mutexes are shared by every process of the session.
    return stem + std::to_string(GetCurrentProcessId());
}

bool ContractMachine::UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
