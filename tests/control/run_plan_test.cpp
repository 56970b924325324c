// The run's plan: the command line read once into what the run does, which
// process it is, where its log goes and which sections it walks.
#include "control/run_plan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "control/copy_command_line.h"
#include "tests/support/test_prefix.h"

namespace {

// The machine's own template setting names a folder only administrators can
// change ("C:\Program Files" is denied to a standard user).
const char kMachineTemplates[] =
    "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Sketra 8\\Template]\r\n"
    "\"Tpl_Dir\"=\"C:\\\\Program Files\\\\Sketra 9\\\\Templates\"\r\n";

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

// The copy takes the folders it was handed, the users' among them (it proves
// each before it walks one), and a folder handed with "/" (by hand: the first
// process builds its own with "\") reaches the copy's proof in the one form
// its walk splits. Until then it walks the installation's sections alone.
TEST(RunPlan, TheCopyTakesTheHandedFoldersWithBackslashes) {
    FolderSet set = {};
    strcpy(set.folders[kSectionCore], "C:\\Program Files/Sketra 9");
    strcpy(set.folders[kSectionTools], "C:/Program Files/Sketra 9/Sketra Tools/");
    strcpy(set.folders[kSectionTemplate], "C:/Templates");
    strcpy(set.folders[kSectionDict], "C:\\Users\\u\\Dict");
    static char commandLine[32768];
    ASSERT_TRUE(ElevatedCopyCommandLine("-s", set, commandLine, sizeof commandLine));
    RunPlan plan;
    ReadRunPlan(commandLine, &plan);
    ASSERT_TRUE(plan.copy);
    EXPECT_TRUE(plan.administrator);
    EXPECT_EQ(plan.walked, kWalkInstallation);
    FolderSet expected = {};
    strcpy(expected.folders[kSectionCore], "C:\\Program Files\\Sketra 9");
    strcpy(expected.folders[kSectionTools], "C:\\Program Files\\Sketra 9\\Sketra Tools\\");
    strcpy(expected.folders[kSectionTemplate], "C:\\Templates");
    strcpy(expected.folders[kSectionDict], "C:\\Users\\u\\Dict");
    for (int id = 0; id < kSectionCount; ++id) {
        EXPECT_STREQ(plan.handed.folders[id], expected.folders[id]) << kSections[id].name;
    }
}

// Administrator rights are told from the token, not from the copy's marker: a
// run as SYSTEM or "Run as administrator" writes no log in a temporary folder
// users may write (only where its "/log" says), and walks a users' folder only
// when the machine's own setting names it and only administrators can change
// it: a user's setting naming a protected folder (System32) is not enough. The
// copy was handed only such folders: one it cannot prove refuses its run.
TEST(RunPlan, AProcessWithAdministratorRightsWalksOnlyTheUsersFoldersOnlyAdministratorsCanChange) {
    TestPrefix prefix;
    prefix.Write("denied.txt", "C:\\Program Files\nC:\\Windows\n");
    prefix.Write("registry.reg", kMachineTemplates);
    setenv("SKUPDATE_ELEVATED", "1", 1);
    RunPlan plan;
    ReadRunPlan("/quiet", &plan);
    EXPECT_TRUE(plan.administrator);
    EXPECT_FALSE(plan.copy);
    EXPECT_STREQ(plan.logPath, "");
    EXPECT_EQ(plan.walked, kWalkInstallation);
    ReadRunPlan("/quiet /log C:/Logs/a.log", &plan);
    EXPECT_STREQ(plan.logPath, "C:\\Logs\\a.log");

    FolderSet set = {};
    strcpy(set.folders[kSectionCore], "C:\\Program Files\\Sketra 9");
    strcpy(set.folders[kSectionTemplate], "C:\\Program Files\\Sketra 9\\Templates");
    strcpy(set.folders[kSectionDict], "C:\\Dictionaries");
    char refused[64] = "";
    ASSERT_TRUE(PlanAdministratorsSections(set, &plan, refused, sizeof refused));
    EXPECT_EQ(plan.walked, kWalkInstallation | 1u << kSectionTemplate);
    // The dictionary folder named by the user's setting is System32's.
    ReadRunPlan("/quiet", &plan);
    strcpy(set.folders[kSectionDict], "C:\\Windows\\System32");
    ASSERT_TRUE(PlanAdministratorsSections(set, &plan, refused, sizeof refused));
    EXPECT_EQ(plan.walked, kWalkInstallation | 1u << kSectionTemplate);

    static char commandLine[32768];
    ASSERT_TRUE(ElevatedCopyCommandLine("", set, commandLine, sizeof commandLine));
    ReadRunPlan(commandLine, &plan);
    EXPECT_FALSE(PlanAdministratorsSections(set, &plan, refused, sizeof refused));
    EXPECT_STREQ(refused, "C:\\Windows\\System32");
    unsetenv("SKUPDATE_ELEVATED");

    // Without the rights, the plan is the ordinary one.
    ReadRunPlan("/quiet", &plan);
    EXPECT_FALSE(plan.administrator);
    EXPECT_STREQ(plan.logPath, "C:\\Temp\\SKUpdate.log");
    EXPECT_EQ(plan.walked, kWalkAll);
}

// "/quiet" is a whole argument in any letter case; it never changes how "-s"
// is read, and a run with it is silent.
TEST(RunPlan, TheUnattendedSwitchIsAWholeArgumentAndLeavesTheSilentOneAlone) {
    struct Case {
        const char* commandLine;
        bool unattended;
    } cases[] = {
        {"/quiet", true},
        {"/QUIET", true},
        {"-s /Quiet", true},
        {"\"/quiet\"", true},
        {"-undo\t/quiet", true},
        {"", false},
        {"/quieter", false},
        {"x/quiet", false},
        {"\"/quiet x\"", false},
        {"-s", false},
        {"/quiet:yes", false},
        {"/qb", false},
        // Other installers' quiet switches, which a deployment tool sends.
        {"/S", true},
        {"/s", true},
        {"/SILENT", true},
        {"/VerySilent", true},
        {"/SUPPRESSMSGBOXES", true},
        {"/qn", true},
        {"/q", true},
        {"--quiet", true},
        {"-quiet", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsUnattendedCommandLine(c.commandLine), c.unattended) << c.commandLine;
    }
    EXPECT_FALSE(IsSilentCommandLine("/quiet")); // "-s" is read as it always was
    EXPECT_TRUE(IsSilentCommandLine("/quiet /log C:\\my-setup.log"));
}

// Every argument the updater takes is known; any other is refused, the first
// one named. "-s", "-S" and "-undo" are read anywhere in an argument, as they
// always were, and "/log"'s path is its own.
TEST(RunPlan, AnArgumentTheUpdaterDoesNotKnowIsNamed) {
    struct Case {
        const char* commandLine;
        const char* unknown; // null: every argument known
    } cases[] = {
        {"", nullptr},
        {"/quiet -s -undo /log C:\\x.log /LOG=C:\\y.log", nullptr},
        {"\"\" /VERYSILENT /SUPPRESSMSGBOXES", nullptr},
        {"--silent x-undo", nullptr}, // substrings, as ever
        {"/log /whatever", nullptr},  // the log's path
        {"/backup /elevated:43....", nullptr},
        {"/quiet:yes", "/quiet:yes"},
        {"/quiet /norestart /x", "/norestart"},
        {"-undo \"C:\\My Files\\doc.skd\"", "C:\\My Files\\doc.skd"},
        {"/LOG", nullptr},
        {"-x", "-x"},
    };
    for (const Case& c : cases) {
        char unknown[64] = "";
        EXPECT_EQ(FirstUnknownArgument(c.commandLine, unknown, sizeof unknown),
                  c.unknown != nullptr)
            << c.commandLine;
        EXPECT_STREQ(unknown, c.unknown ? c.unknown : "") << c.commandLine;
    }
    char small[4];
    ASSERT_TRUE(FirstUnknownArgument("/a-long-one", small, sizeof small));
    EXPECT_STREQ(small, "/a-");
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

// The process beside a copy walks the users' sections whose folder users may
// change (one only administrators can change is the copy's), and keeps their
// records in the first of those folders: the template folder, else the
// dictionary folder. The copy is handed the others.
TEST(RunPlan, TheUsersPassWalksTheUsersFoldersUsersMayChangeAndKeepsItsRecordsInTheirFolder) {
    const char kProtected[] = "C:\\Program Files\\Sketra 9\\Templates";
    const SectionsWalked kTemplates = 1u << kSectionTemplate, kDictionaries = 1u << kSectionDict;
    struct Case {
        const char* templates;
        const char* dictionaries;
        SectionsWalked walked;
        const char* records;
        const char* backup;
    } cases[] = {
        {"C:\\Templates", "C:\\Dict", kTemplates | kDictionaries, "C:\\Templates",
         "C:\\Templates\\Backup\\"},
        {"", "C:\\Dict", kDictionaries, "C:\\Dict", "C:\\Dict\\Backup\\"},
        {kProtected, "C:\\Dict", kDictionaries, "C:\\Dict", "C:\\Dict\\Backup\\"},
        {kProtected, "", 0, "", ""},
        {"", "", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.templates) + " " + c.dictionaries);
        TestPrefix prefix;
        prefix.Write("denied.txt", "C:\\Program Files\n");
        prefix.Write("registry.reg", kMachineTemplates);
        FolderSet set = {};
        strcpy(set.folders[kSectionCore], "C:\\Program Files\\Sketra 9");
        strcpy(set.folders[kSectionTemplate], c.templates);
        strcpy(set.folders[kSectionDict], c.dictionaries);
        RunPlan plan;
        ReadRunPlan("", &plan);
        ASSERT_TRUE(PlanUsersPass(set, &plan));
        EXPECT_EQ(plan.walked, c.walked);
        EXPECT_STREQ(plan.usersRecords, c.records);
        EXPECT_STREQ(plan.usersBackup, c.backup);
        FolderSet handed;
        CopysFolderSet(set, plan, &handed);
        EXPECT_STREQ(handed.folders[kSectionTemplate], c.walked & kTemplates ? "" : c.templates);
        EXPECT_STREQ(handed.folders[kSectionDict], c.walked & kDictionaries ? "" : c.dictionaries);
    }
}
