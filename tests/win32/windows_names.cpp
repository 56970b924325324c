// What the system opens for the destination names the updater refuses
// (core/file_names.h): the rules follow the system's, not a list from memory.
// Names are resolved with GetFullPathNameA, where Windows turns a name into
// the file or device it opens, so no port is opened (a serial port may block);
// NUL alone is opened for real.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "core/file_names.h"
#include "tests/support/contract_machine.h"

namespace {

std::string FullPath(const std::string& path) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? std::string(full) : "(cannot resolve)";
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

struct Resolved {
    const char* name;
    bool kept;       // Windows opens the file the name spells
    bool keptByWine; // Wine 8 does, where it differs
};

// Every device name stands for the device in any folder and with any
// extension; a trailing dot or blank is dropped. The superscript digits of
// code page 1252 make COM and LPT devices on Windows, not on Wine 8.
const Resolved kResolved[] = {
    {"nul", false, false},
    {"nul.txt", false, false},
    {"NUL.tar.gz", false, false},
    {"nul .txt", false, false},
    {"Sub\\nul.txt", false, false},
    {"CON", false, false},
    {"con.txt", false, false},
    {"AUX", false, false},
    {"aux.dll", false, false},
    {"PRN", false, false},
    {"prn.log", false, false},
    {"COM1", false, false},
    {"Com1.dll", false, false},
    {"com9", false, false},
    {"LPT1", false, false},
    {"lpt9.txt", false, false},
    {"CONIN$", false, false},
    {"conout$", false, false},
    {"CONIN$.txt", false, false},
    {"COM\xB9", false, true},
    {"COM\xB2.dll", false, true},
    {"LPT\xB3", false, true},
    {"a.dll.", false, false},
    {"a.dll ", false, false},
    {"a.dll. .", false, false},
    {"Sub.\\a.dll", false, false},
    {"Sub\\.\\a.dll", false, false},
    {".", false, false},
    // Look-alikes, files of their own.
    {"COM0", true, true},
    {"COM0.dll", true, true},
    {"LPT0.txt", true, true},
    {"COM10.dll", true, true},
    {"LPT10", true, true},
    {"Console.dll", true, true},
    {"nullable.txt", true, true},
    {"a.b.c", true, true},
};

} // namespace

TEST(WindowsNames, ANameTheSystemResolvesToAnotherFileOrADeviceIsRefused) {
    ContractMachine machine;
    for (const Resolved& c : kResolved) {
        const std::string spelled = machine.Path(c.name);
        const std::string full = FullPath(spelled);
        // Wine differs only where it keeps a name Windows does not: the rule
        // follows Windows.
        const bool kept = ContractMachine::UnderWine() ? c.keptByWine : c.kept;
        EXPECT_EQ(full == spelled, kept) << '"' << c.name << "\" resolves to " << full;
        EXPECT_EQ(IsSafeDestinationName(c.name), c.kept) << '"' << c.name << '"';
    }
}

// "nul.txt" in a folder is the NUL device: what is written there vanishes,
// and the folder stays empty.
TEST(WindowsNames, NulWithAnExtensionOpensTheDevice) {
    ContractMachine machine;
    HANDLE file = CreateFileA(machine.Path("nul.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(GetFileType(file), static_cast<DWORD>(FILE_TYPE_CHAR));
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "hostile", 7, &written, nullptr));
    CloseHandle(file);
    EXPECT_TRUE(Listing(machine.Folder()).empty());
    EXPECT_FALSE(IsSafeDestinationName("nul.txt"));
}

// A trailing dot is dropped when the file is opened: "a.dll." replaces
// "a.dll".
TEST(WindowsNames, ATrailingDotOpensTheFileWithoutIt) {
    ContractMachine machine;
    machine.Write("a.dll", "original");
    machine.Write("a.dll.", "other");
    EXPECT_EQ(machine.Read("a.dll"), "other");
    EXPECT_EQ(Listing(machine.Folder()), std::vector<std::string>{"a.dll"});
    EXPECT_FALSE(IsSafeDestinationName("a.dll."));
}

// A long name has a short 8.3 name with '~' (Windows: SKETRA~1.DLL; Wine
// makes one of a hash, SKET~ENX.DLL), and the short name opens the long file.
TEST(WindowsNames, AShortNameOpensTheLongFile) {
    ContractMachine machine;
    machine.Write("Sketra Core Library.dll", "long");
    char shortPath[MAX_PATH];
    DWORD length = GetShortPathNameA(machine.Path("Sketra Core Library.dll").c_str(), shortPath,
                                     sizeof shortPath);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof shortPath);
    // The folder's own parts may have short names too: the file's is the last.
    const std::string path = shortPath;
    const std::string shortName = path.substr(path.rfind('\\') + 1);
    ASSERT_NE(shortName.find('~'), std::string::npos) << shortName;
    EXPECT_EQ(machine.Read(shortName), "long") << shortName;
    EXPECT_FALSE(IsSafeDestinationName(shortName.c_str())) << shortName;
}
