// The run's plan: the command line read once into what the run does, which
// process it is, where its log goes and which sections it walks.
#include "control/run_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/copy_command_line.h"
#include "tests/support/test_prefix.h"

namespace {

// "C:\S" in the copy's hexadecimal, then twelve empty folders.
const char kHandedCore[] = "/elevated:433A5C53............";

} // namespace

TEST(RunPlan, TheCommandLineIsReadOnceIntoThePlan) {
    TestPrefix prefix;
    const std::string copy = std::string(" ") + kHandedCore;
    struct Case {
        std::string commandLine;
        RunMode mode;
        bool copy, unattended, silent;
        const char* logPath;
        bool copyBackup;
        SectionsWalked walked;
    } cases[] = {
        {"", kRunUpdate, false, false, false, "C:\\Temp\\SKUpdate.log", false, kWalkAll},
        {"-s", kRunUpdate, false, false, true, "C:\\Temp\\SKUpdate.log", false, kWalkAll},
        {"/QUIET", kRunUpdate, false, true, true, "C:\\Temp\\SKUpdate.log", false, kWalkAll},
        {"-undo", kRunUndo, false, false, false, "C:\\Temp\\SKUpdate.log", false, kWalkAll},
        {"x-undoy /log=C:\\L\\a.log", kRunUndo, false, false, false, "C:\\L\\a.log", false,
         kWalkAll},
        {"-UNDO", kRunUpdate, false, false, false, "C:\\Temp\\SKUpdate.log", false, kWalkAll},
        // A log path is an argument like any other: "-s" in it makes the run silent.
        {"/log C:\\my-setup.log", kRunUpdate, false, false, true, "C:\\my-setup.log", false,
         kWalkAll},
        {"/log C:/Logs/a.log", kRunUpdate, false, false, false, "C:\\Logs\\a.log", false, kWalkAll},
        // The copy: no log where its command line points, its backup answer,
        // the installation's sections only.
        {"/quiet /log=C:\\L\\a.log" + copy, kRunUpdate, true, true, true, "", false,
         kWalkInstallation},
        {"/backup" + copy, kRunUpdate, true, false, false, "", true, kWalkInstallation},
        {"-undo /backup" + copy, kRunUndo, true, false, false, "", true, kWalkInstallation},
        {copy + " /backup", kRunUpdate, false, false, false, "C:\\Temp\\SKUpdate.log", false,
         kWalkAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        RunPlan plan;
        ReadRunPlan(c.commandLine.c_str(), &plan);
        EXPECT_EQ(plan.commandLine, c.commandLine.c_str());
        EXPECT_EQ(plan.mode, c.mode);
        EXPECT_EQ(plan.copy, c.copy);
        EXPECT_EQ(plan.unattended, c.unattended);
        EXPECT_EQ(plan.silent, c.silent);
        EXPECT_STREQ(plan.logPath, c.logPath);
        EXPECT_EQ(plan.copyBackup, c.copyBackup);
        EXPECT_EQ(plan.walked, c.walked);
        EXPECT_STREQ(plan.handed.folders[kSectionCore], c.copy ? "C:\\S" : "");
    }
}

// The copy never walks the user's own folders, whatever it was handed, and a
// folder handed with "/" (by hand: the first process builds its own with "\")
// reaches the copy's proof in the one form its walk splits.
TEST(RunPlan, TheCopyTakesTheHandedFoldersWithBackslashesAndDropsTheUsers) {
    FolderSet set = {};
    strcpy(set.folders[kSectionCore], "C:\\Program Files/Sketra 9");
    strcpy(set.folders[kSectionTools], "C:/Program Files/Sketra 9/Sketra Tools/");
    strcpy(set.folders[kSectionTemplate], "C:\\Templates");
    strcpy(set.folders[kSectionDict], "C:\\Users\\u\\Dict");
    static char commandLine[32768];
    ASSERT_TRUE(ElevatedCopyCommandLine("-s", set, commandLine, sizeof commandLine));
    RunPlan plan;
    ReadRunPlan(commandLine, &plan);
    ASSERT_TRUE(plan.copy);
    FolderSet expected = {};
    strcpy(expected.folders[kSectionCore], "C:\\Program Files\\Sketra 9");
    strcpy(expected.folders[kSectionTools], "C:\\Program Files\\Sketra 9\\Sketra Tools\\");
    for (int id = 0; id < kSectionCount; ++id) {
        EXPECT_STREQ(plan.handed.folders[id], expected.folders[id]) << kSections[id].name;
    }
}

// "/quiet" is a whole argument in any letter case; it never changes how "-s"
// is read, and a run with it is silent.
TEST(RunPlan, TheUnattendedSwitchIsAWholeArgumentAndLeavesTheSilentOneAlone) {
    struct Case {
        const char* commandLine;
        bool unattended;
    } cases[] = {
        {"/quiet", true},        {"/QUIET", true},        {"-s /Quiet", true},
        {"\"/quiet\"", true},    {"-undo\t/quiet", true}, {"", false},
        {"/quieter", false},     {"x/quiet", false},      {"/q", false},
        {"\"/quiet x\"", false}, {"-quiet", false},       {"-s", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsUnattendedCommandLine(c.commandLine), c.unattended) << c.commandLine;
    }
    EXPECT_FALSE(IsSilentCommandLine("/quiet")); // "-s" is read as it always was
    EXPECT_TRUE(IsSilentCommandLine("/quiet /log C:\\my-setup.log"));
}

TEST(RunPlan, TheLogSwitchTakesThePathAfterItOrAfterAnEqualsSign) {
    struct Case {
        const char* commandLine;
        const char* path; // null: none named
    } cases[] = {
        {"/log C:\\a.log", "C:\\a.log"},
        {"/quiet /LOG=C:\\a.log -s", "C:\\a.log"},
        {"/log \"C:\\My Logs\\a.log\" /quiet", "C:\\My Logs\\a.log"},
        {"/log=\"C:\\My Logs\\a.log\"", "C:\\My Logs\\a.log"},
        // Windows takes "/" for "\": the plan holds the one form the checks split.
        {"/log C:/Logs/a.log", "C:\\Logs\\a.log"},
        {"/log=\"C:\\My Logs/Sub/a.log\"", "C:\\My Logs\\Sub\\a.log"},
        {"/log", nullptr},
        {"/log=", nullptr},
        {"/logfile C:\\a.log", nullptr},
        {"-s /quiet", nullptr},
    };
    for (const Case& c : cases) {
        char path[100] = "unchanged";
        bool named = LogPathOfCommandLine(c.commandLine, path, sizeof path);
        EXPECT_EQ(named, c.path != nullptr) << c.commandLine;
        if (c.path && named) {
            EXPECT_STREQ(path, c.path) << c.commandLine;
        }
    }
    char small[8];
    EXPECT_FALSE(LogPathOfCommandLine("/log C:\\a-long-name.log", small, sizeof small));
}

// The process beside a copy walks the users' sections alone, and keeps their
// records in the template folder, else the dictionary folder.
TEST(RunPlan, TheUsersPassWalksTheUsersSectionsAndKeepsItsRecordsInTheirFolder) {
    struct Case {
        const char* templates;
        const char* dictionaries;
        const char* records;
        const char* backup;
    } cases[] = {
        {"C:\\Templates", "C:\\Dict", "C:\\Templates", "C:\\Templates\\Backup\\"},
        {"", "C:\\Dict", "C:\\Dict", "C:\\Dict\\Backup\\"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        FolderSet set = {};
        strcpy(set.folders[kSectionCore], "C:\\Program Files\\Sketra 9");
        strcpy(set.folders[kSectionTemplate], c.templates);
        strcpy(set.folders[kSectionDict], c.dictionaries);
        RunPlan plan;
        ReadRunPlan("", &plan);
        ASSERT_TRUE(PlanUsersPass(set, &plan));
        EXPECT_EQ(plan.walked, kWalkUsers);
        EXPECT_STREQ(plan.usersRecords, c.records);
        EXPECT_STREQ(plan.usersBackup, c.backup);
    }
}
