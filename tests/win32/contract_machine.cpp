// The Windows contract machine: a new folder in the temporary folder, named
// by GetTempFileNameA, removed with its files (read-only ones too) at the end.
// It reaches its files through the wide calls: a name the tests make in
// Unicode has no exact ANSI twin.
#include "tests/support/contract_machine.h"

#include <windows.h>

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

// Removes a folder and everything in it. Paths go through "\\?\", which
// keeps a name ending in a dot or a blank as it is.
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
            std::wstring child = exact + L"\\" + name;
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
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

struct ContractMachine::Backend {};

ContractMachine::ContractMachine() {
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
