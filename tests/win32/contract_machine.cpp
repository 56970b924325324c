// The Windows contract machine: a new folder in the temporary folder, named
// by GetTempFileNameA, removed with its files (read-only ones too) at the end.
#include "tests/support/contract_machine.h"

#include <windows.h>

#include <stdexcept>

#include "platform/platform.h"

namespace {

void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..") {
                continue;
            }
            std::string child = path + "\\" + name;
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    RemoveDirectoryA(path.c_str());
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
    RemoveTree(folder_.substr(0, folder_.size() - 1));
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
