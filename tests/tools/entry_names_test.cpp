// skpack verify and the updater's target rule judge an entry's destination
// name alike: a name refused by one and taken by the other would be an update
// skpack passes and the updater fails, or the other way round.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/limits.h"
#include "core/paths.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What skpack verify says of an update of one delete (it needs no packed file)
// of name in Core, against an installation in install: its last line.
std::string VerifyDeleteOf(const fs::path& work, const std::string& name) {
    fs::path update = work / "update";
    fs::remove_all(update);
    fs::create_directories(update);
    Write(update / "descriptor.ini", "[Build]\r\nversion=700\r\n");
    Write(update / "filelist.ini", "[Core]\r\nNumFiles=1\r\nFile1Flag=3\r\nFile1Dest=" + name +
                                       "\r\n[General]\r\nTotalFiles=1\r\n");
    Write(update / "store.bin", "");
    std::string command = std::string(SKUPDATE_BIN_DIR) + "/skpack verify --install '" +
                          (work / "install").string() + "' '" + update.string() + "' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return output;
    }
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    pclose(pipe);
    size_t last = output.find_last_of('\n', output.size() - 2);
    return output.substr(last == std::string::npos ? 0 : last + 1);
}

} // namespace

TEST(EntryNames, VerifyRefusesExactlyWhatTheUpdaterRefuses) {
    char folder[] = "/tmp/skupdate-entry-names-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const fs::path work = folder;
    fs::create_directories(work / "install");
    Write(work / "install" / "Sketra9.exe", "exe");
    const struct {
        const char* name;
        bool refused;
    } cases[] = {
        {"..\\Outside.txt", true},
        {"Sub\\..\\..\\x.dll", true},
        {"C:\\Windows\\x.dll", true},
        {"\\Root.dll", true},
        {"Logs\\Nul", true},
        {"com1 .", true},
        {"Readme.txt.", true},
        {"Sub \\a.dll", true},
        {"SKCORE~1.DLL", true},
        {"backup\\Log.txt", true},
        {"SKUpdate Journal.txt", true},
        {".", true},
        {"Plugins\\New.dll", false},
        {"Plugins/Old.dll", false},
        {"LPT0.txt", false},
        {"a.b.c", false},
        {"MyBackup.dll", false},
        {"SKUpdate Journal.txt.old", false},
    };
    for (const auto& c : cases) {
        char target[kPathSize];
        bool updaterRefuses = !EntryTarget("C:\\Sketra", c.name, false, target, sizeof target);
        std::string said = VerifyDeleteOf(work, c.name);
        ASSERT_EQ(said.find("1 entries: 0 would fail, "), 0u) << c.name << ": " << said;
        bool verifyRefuses = said.find("0 would fail, 1 never apply") != std::string::npos;
        // A refused entry is the update's only problem.
        EXPECT_NE(said.find(c.refused ? ", 1 problems" : ", 0 problems"), std::string::npos)
            << c.name << ": " << said;
        EXPECT_EQ(updaterRefuses, c.refused) << c.name;
        EXPECT_EQ(verifyRefuses, updaterRefuses) << c.name << ": " << said;
    }
    fs::remove_all(work);
}
