// The host's contract machine: the folder C:\Contract\ of a TestPrefix of its
// own, reached through the prefix's host paths.
#include "tests/support/contract_machine.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "tests/support/test_prefix.h"

namespace {

const char kFolder[] = "drive_c/Contract";

std::string Relative(const std::string& name) {
    std::string relative = std::string(kFolder) + "/" + name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return relative;
}

} // namespace

struct ContractMachine::Backend {
    TestPrefix prefix;
};

ContractMachine::ContractMachine() : backend_(new Backend), folder_("C:\\Contract\\") {
    std::filesystem::create_directories(backend_->prefix.Host(kFolder));
}

ContractMachine::~ContractMachine() = default;

void ContractMachine::Write(const std::string& name, const std::string& bytes) const {
    backend_->prefix.Write(Relative(name), bytes);
}

void ContractMachine::WriteExactName(const std::string& name, const std::string& bytes) const {
    Write(name, bytes); // the prefix's own writes keep every name as it is
}

bool ContractMachine::MakeFolderLink(const std::string& name, const std::string& target) const {
    std::error_code error;
    std::filesystem::create_directory_symlink(backend_->prefix.Host(Relative(target)),
                                              backend_->prefix.Host(Relative(name)), error);
    return !error;
}

std::string ContractMachine::Read(const std::string& name) const {
    return Exists(name) ? backend_->prefix.Read(Relative(name)) : "(cannot open)";
}

bool ContractMachine::Exists(const std::string& name) const {
    return backend_->prefix.Exists(Relative(name));
}

uint64_t ContractMachine::FileNumber(const std::string& name) const {
    struct stat st;
    return stat(backend_->prefix.Host(Relative(name)).c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string ContractMachine::UniqueName(const std::string& stem) const {
    return stem; // the prefix, and with it its mutex folder, is the test's own
}

bool ContractMachine::UnderWine() {
    return false;
}
