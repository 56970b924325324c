// The run's log as a run begins it from its plan, with its outcome and exit
// code, and the copy's log.
#include "control/run_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "control/entry.h"
#include "control/run_outcome.h"
#include "control/run_steps.h"
#include "control/startup.h"
#include "control/update_state.h"
#include "platform/platform.h"
#include "tests/support/test_prefix.h"

namespace {

// The log's lines without their times ("YYYY-MM-DD HH:MM:SS ").
std::vector<std::string> LogLines(const TestPrefix& prefix, const std::string& relative) {
    std::vector<std::string> lines;
    std::string text = prefix.Exists(relative) ? prefix.Read(relative) : "";
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = text.substr(start, end - start);
        lines.push_back(line.size() > 20 ? line.substr(20) : "(short) " + line);
    }
    return lines;
}

class RunLogTest : public ::testing::Test {
  protected:
    TestPrefix prefix;
    void SetUp() override {
        ResetUpdateState();
    }
    void TearDown() override {
        OsSetUserInterface(false, nullptr);
    }
};

} // namespace

// Unattended: the run is silent, a box is written to the log instead of being
// shown, and the process returns the outcome's code.
TEST_F(RunLogTest, AnUnattendedRunLogsItsBoxesAndReturnsItsOutcome) {
    BeginRun(0, "/quiet");
    EXPECT_TRUE(g_state.plan.silent);
    EXPECT_EQ(OsMessageBox("This copy of Sketra cannot be updated.", "Sketra Error", kOsBoxOk),
              kOsAnswerOk);
    SetRunOutcome(kOutcomeBuildNotAccepted);
    EXPECT_EQ(RunExitCode(), 4u);
    EXPECT_TRUE(prefix.Messages().empty()); // nothing was shown
    EXPECT_EQ(LogLines(prefix, "drive_c/Temp/SKUpdate.log"),
              (std::vector<std::string>{
                  "Start: SkUpdate, unattended, silent; command line: /quiet",
                  "Not shown (unattended): Sketra Error: This copy of Sketra cannot be updated.",
                  "End: build not accepted; exit code 4"}));
}

// Without the switch every run returns 0 whatever its outcome, and what it
// shows is logged with the answer.
TEST_F(RunLogTest, ARunWithoutTheSwitchShowsItsBoxesAndReturnsZero) {
    setenv("SKUPDATE_ANSWERS", "no", 1);
    BeginRun(0, "-undo");
    EXPECT_FALSE(g_state.plan.silent);
    EXPECT_EQ(OsMessageBox("Restore?", "Sketra Updater", kOsBoxYesNo), kOsAnswerNo);
    unsetenv("SKUPDATE_ANSWERS");
    SetRunOutcome(kOutcomeFailedEntries);
    EXPECT_EQ(RunExitCode(), 0u);
    EXPECT_EQ(prefix.Messages(), std::vector<std::string>{"Sketra Updater: Restore? [No]"});
    EXPECT_EQ(LogLines(prefix, "drive_c/Temp/SKUpdate.log"),
              (std::vector<std::string>{"Start: SkUpdate; command line: -undo",
                                        // Before the box waits: a run left waiting says on what.
                                        "Waiting for an answer: Sketra Updater: Restore?",
                                        "Shown: Sketra Updater: Restore? [No]",
                                        "End: failed entries; exit code 0"}));
}

// "/log" puts the log elsewhere; the copy with administrator rights writes
// none at all, wherever its command line points.
TEST_F(RunLogTest, TheLogGoesWhereTheSwitchSaysAndTheElevatedCopyWritesNone) {
    prefix.Write("drive_c/Logs/keep.txt", "");
    BeginRun(0, "/quiet /log=C:\\Logs\\run.log");
    EXPECT_EQ(RunExitCode(), static_cast<uint32_t>(kOutcomeNotPrepared)); // none set
    EXPECT_EQ(LogLines(prefix, "drive_c/Logs/run.log").size(), 2u);
    EXPECT_FALSE(prefix.Exists("drive_c/Temp/SKUpdate.log"));

    BeginRun(0, "/quiet /log=C:\\Logs\\copy.log /elevated:43............");
    EXPECT_TRUE(g_state.plan.copy);
    OsMessageBox("text", "Sketra Updater", kOsBoxOk);
    RunLog("a line");
    RunExitCode();
    EXPECT_FALSE(prefix.Exists("drive_c/Logs/copy.log"));
    EXPECT_FALSE(prefix.Exists("drive_c/Temp/SKUpdate.log"));
    EXPECT_TRUE(prefix.Messages().empty());
}

// A command line refused before anything changes: a log "/log" names that
// cannot be written (a missing folder, a folder), with the reason in the log
// of the user's temporary folder; an argument the updater does not know, such
// as another installer's switch. Each ends with its own exit code, its
// message shown (or, unattended, logged) at once: no box waits.
TEST_F(RunLogTest, ACommandLineRefusedBeforeAnythingChangesHasItsOwnExitCode) {
    prefix.Write("drive_c/Logs/keep.txt", "");
    struct Case {
        const char* commandLine;
        uint32_t exitCode;
        const char* message; // the start of the text
    } cases[] = {
        {"/quiet /log C:\\Missing\\run.log", 12,
         "Sketra Updater: The Sketra updater cannot write its log C:\\Missing\\run.log ("},
        {"/quiet /log=C:\\Logs", 12,
         "Sketra Updater: The Sketra updater cannot write its log C:\\Logs ("},
        {"/quiet /norestart", 11,
         "Sketra Updater: The Sketra updater does not know the argument /norestart. Nothing was "
         "changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        prefix.Write("drive_c/Temp/SKUpdate.log", "");
        EXPECT_FALSE(BeginRun(0, c.commandLine));
        EXPECT_EQ(RunExitCode(), c.exitCode);
        std::vector<std::string> lines = LogLines(prefix, "drive_c/Temp/SKUpdate.log");
        ASSERT_EQ(lines.size(), c.exitCode == 12 ? 4u : 3u);
        EXPECT_EQ(lines[0], std::string("Start: SkUpdate, unattended, silent; command line: ") +
                                c.commandLine);
        EXPECT_EQ(
            lines[lines.size() - 2].rfind(std::string("Not shown (unattended): ") + c.message, 0),
            0u)
            << lines[lines.size() - 2];
        EXPECT_FALSE(prefix.Exists("drive_c/Missing"));
        EXPECT_TRUE(prefix.Messages().empty());
    }
    // Without "/quiet" the message is shown, at once.
    EXPECT_FALSE(BeginRun(0, "/quiet:yes"));
    EXPECT_EQ(RunExitCode(), 0u);
    EXPECT_EQ(prefix.Messages().size(), 1u);
    EXPECT_TRUE(BeginRun(0, "-s /log C:\\Logs\\run.log"));
}

// A log past its limit at a run's start is moved aside: the last two runs'
// logs stay, within about twice the limit.
TEST_F(RunLogTest, ALogPastItsLimitIsMovedAsideAtTheStart) {
    std::string earlier(kRunLogLimit + 1, 'x');
    prefix.Write("drive_c/Temp/SKUpdate.log", earlier);
    BeginRun(0, "-s");
    RunExitCode();
    EXPECT_EQ(prefix.Read("drive_c/Temp/SKUpdate.log.1"), earlier);
    EXPECT_EQ(LogLines(prefix, "drive_c/Temp/SKUpdate.log"),
              (std::vector<std::string>{"Start: SkUpdate, silent; command line: -s",
                                        "End: could not prepare or record; exit code 0"}));
}

namespace {

const char kCopyBackup[] = "C:\\Program Files\\Sketra 9\\Backup\\";
const char kCopyLog[] = "drive_c/Program Files/Sketra 9/Backup/SKUpdate Copy.log";

} // namespace

// The copy's log, read by the first process: each line under "Copy: " with
// every control character masked, at most kCopyLogLimit bytes of it, and only
// a log begun since the run started its copy.
TEST_F(RunLogTest, TheCopysLogJoinsTheRunsLogMaskedBoundedAndOnlyIfItIsThisRunsOwn) {
    const std::string now = "2999-01-01 00:00:00 ";
    std::string longLog = now + "first\r\n";
    while (longLog.size() <= kCopyLogLimit) {
        longLog += now + std::string(100, 'x') + "\r\n";
    }
    struct Case {
        const char* what;
        bool present;
        std::string log;
        std::vector<std::string> want; // the relayed lines; "..." stands for the rest
    } cases[] = {
        {"this run's lines",
         true,
         now + "Entry 1 [Core] a.dll: replace: done\r\n" + now + "End: updated\r\n",
         {"Copy: " + now + "Entry 1 [Core] a.dll: replace: done", "Copy: " + now + "End: updated"}},
        {"control characters",
         true,
         now + "\x1b[2Jname\tx\x7f\ry\x01\n" + now + "z",
         {"Copy: " + now + "?[2Jname?x??y?", "Copy: " + now + "z"}},
        {"an older run's log",
         true,
         "2000-01-01 00:00:00 Entry 1 [Core] a.dll: replace: done\r\n",
         {"The copy with administrator rights left no log of this run"}},
        {"a few bytes", true, "20", {"The copy with administrator rights left no log of this run"}},
        {"no log", false, "", {"The copy with administrator rights left no log"}},
        {"past the limit", true, longLog, {"Copy: " + now + "first", "..."}},
    };
    for (const Case& c : cases) {
        TestPrefix machine;
        ResetUpdateState();
        if (c.present) {
            machine.Write(kCopyLog, c.log);
        }
        BeginRun(0, "-s");
        CopyLogStart start;
        MarkCopyLogStart(&start);
        RelayCopyLog(kCopyBackup, start);
        std::vector<std::string> lines = LogLines(machine, "drive_c/Temp/SKUpdate.log");
        ASSERT_FALSE(lines.empty()) << c.what;
        lines.erase(lines.begin()); // the run's start
        if (c.want.back() == "...") {
            ASSERT_GE(lines.size(), 2u) << c.what;
            EXPECT_EQ(lines[0], c.want[0]) << c.what;
            EXPECT_EQ(lines.back(), "Copy: (the rest of its log, past 65536 bytes, is left out)")
                << c.what;
            size_t relayed = 0;
            for (size_t i = 0; i + 1 < lines.size(); ++i) {
                // Without "Copy: ", and with the line break of each but the last.
                relayed += lines[i].size() - 6 + (i + 2 < lines.size() ? 2 : 0);
            }
            EXPECT_LE(relayed, kCopyLogLimit) << c.what;
            EXPECT_GT(relayed, kCopyLogLimit - 200) << c.what; // all it may take, taken
            continue;
        }
        EXPECT_EQ(lines, c.want) << c.what;
    }
}

// The copy's own log begins only once it has proven the installation, in that
// installation's backup folder, made new: an earlier run's lines go, and a link
// at its name is neither followed nor removed.
TEST_F(RunLogTest, TheCopysLogIsMadeNewInTheBackupFolderAndNeverThroughALink) {
    prefix.Write(kCopyLog, "2000-01-01 00:00:00 an earlier run\r\n");
    // The copy has administrator rights: its log is protected from the rest.
    setenv("SKUPDATE_ELEVATED", "1", 1);
    BeginRun(0, "/quiet /elevated:43............");
    RunLog("before its proof");
    BeginProvenLog(kCopyBackup);
    OsMessageBox("text", "Sketra Updater", kOsBoxOk);
    CopyRunExitCode();
    EXPECT_EQ(LogLines(prefix, kCopyLog),
              (std::vector<std::string>{"Start: the copy with administrator rights, unattended",
                                        "Not shown (unattended): Sketra Updater: text",
                                        "End: could not prepare or record; exit code 0x20007"}));
    EXPECT_FALSE(prefix.Exists("drive_c/Temp/SKUpdate.log"));

    std::string elsewhere = prefix.Host("drive_c/Windows/elsewhere.txt");
    prefix.Write("drive_c/Windows/elsewhere.txt", "kept");
    std::filesystem::remove(prefix.Host(kCopyLog));
    std::filesystem::create_symlink(elsewhere, prefix.Host(kCopyLog));
    ResetUpdateState();
    BeginRun(0, "/quiet /elevated:43............");
    BeginProvenLog(kCopyBackup);
    RunLog("a line");
    CopyRunExitCode();
    EXPECT_EQ(prefix.Read("drive_c/Windows/elsewhere.txt"), "kept");
    EXPECT_TRUE(std::filesystem::is_symlink(prefix.Host(kCopyLog)));

    // Any other process has no such log.
    unsetenv("SKUPDATE_ELEVATED");
    ResetUpdateState();
    std::filesystem::remove(prefix.Host(kCopyLog));
    BeginRun(0, "-s");
    BeginProvenLog(kCopyBackup);
    EXPECT_FALSE(prefix.Exists(kCopyLog));
}

namespace {

std::atomic<bool> holding{false}, letGo{false};
std::string heldName;

uint32_t HoldMutex(void*) {
    OsMutex mutex = OsMutexCreate(heldName.c_str());
    OsMutexWait(mutex);
    holding = true;
    while (!letGo) {
        OsSleep(5);
    }
    OsMutexRelease(mutex);
    holding = false;
    return 0;
}

} // namespace

// Sketra holding either of its mutexes ends an unattended run at once (a wait
// would not return while the other thread holds it: the test would time out).
TEST_F(RunLogTest, AnUnattendedRunDoesNotWaitForTheApplication) {
    for (const char* name : {"Sketra9StartUp", "Sketra8PatchableRunning"}) {
        SCOPED_TRACE(name);
        ResetUpdateState();
        BeginRun(0, "/quiet");
        heldName = name;
        letGo = false;
        ASSERT_TRUE(OsStartThread(HoldMutex, nullptr));
        while (!holding) {
            OsSleep(5);
        }
        bool ended = InstanceGuard() || !WaitForApplication();
        letGo = true;
        while (holding) {
            OsSleep(5);
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(RunExitCode(), static_cast<uint32_t>(kOutcomeApplicationRunning));
        EXPECT_TRUE(prefix.Messages().empty());
    }
    std::vector<std::string> lines = LogLines(prefix, "drive_c/Temp/SKUpdate.log");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Sketra is running: an unattended run does not wait for it");
    EXPECT_EQ(lines.back(), "End: application running; exit code 2");
}

// The administrator's guide's exit-code table is a copy of the one in the
// code: each outcome's row, word for word.
TEST(RunLogSwitches, TheAdminGuideCopiesTheExitCodeTable) {
    std::ifstream in(std::string(SKUPDATE_SOURCE_DIR) + "/docs/admin-guide.md", std::ios::binary);
    std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(readme.empty());
    for (const OutcomeInfo& row : kOutcomes) {
        std::string line = "| " + std::to_string(static_cast<int>(row.outcome)) + " | " + row.name +
                           " | " + row.meaning + " |\n";
        EXPECT_NE(readme.find(line), std::string::npos) << line;
    }
}
