// The machine a platform contract test works on (tests/platform/
// platform_contract_test.cpp): a new, empty folder of its own, removed with
// everything in it when the test ends. Each backend's test build has its own:
// the host's (contract_machine_host.cpp) is a folder in a TestPrefix, the
// Windows one (tests/win32/contract_machine.cpp) a folder in the temporary
// folder. The helpers reach the files without the calls under test where the
// backend allows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ContractMachine {
  public:
    ContractMachine();
    ~ContractMachine();
    ContractMachine(const ContractMachine&) = delete;
    ContractMachine& operator=(const ContractMachine&) = delete;

    // The folder's Windows path, with its trailing backslash.
    const std::string& Folder() const {
        return folder_;
    }
    // The Windows path of name, a path relative to the folder ("Work\\a.txt").
    std::string Path(const std::string& name) const {
        return folder_ + name;
    }
    // Writes a file with these bytes; its folder must exist.
    void Write(const std::string& name, const std::string& bytes) const;
    // Writes a file whose last name is kept as given (UTF-8): not trimmed of
    // trailing dots and blanks, and on Windows in Unicode, as a program using
    // the wide calls makes it. On the host the name's bytes are the name.
    void WriteExactName(const std::string& name, const std::string& bytes) const;
    // Makes name (a new name) a link to the folder target, both relative to the
    // folder: a junction on Windows, a symbolic link on the host and under Wine
    // (tests/win32/contract_machine.cpp says why). False when it cannot.
    bool MakeFolderLink(const std::string& name, const std::string& target) const;
    // The file's bytes, or "(cannot open)".
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // The file system's number of the file a name stands for (a new file behind
    // the same name has another); 0 when it cannot be taken.
    uint64_t FileNumber(const std::string& name) const;
    // A name for a named object (a mutex) that no other test run uses.
    std::string UniqueName(const std::string& stem) const;
    // True when the system is Wine; each test that tells the two apart says why.
    static bool UnderWine();

  private:
    struct Backend;
    std::unique_ptr<Backend> backend_;
    std::string folder_;
};
