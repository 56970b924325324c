// The user interface on a terminal: message boxes on stderr (answered from
// SKUPDATE_ANSWERS or the terminal), the file-open dialog from
// SKUPDATE_OPEN_FILE or the terminal, top-level windows from windows.txt.
// Everything shown is also appended to <prefix>/messages.log for tests.
//
// One user answers the boxes of every process of a run in turn: a process
// started for administrator rights takes the answers its starter left.
//
// SKUPDATE_BOX_HOOK names a command a test runs while a box is open, before it
// is answered (SKUPDATE_BOX_TEXT holds "caption: text"): another process of
// the machine acting while the updater waits for the user.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

std::atomic<int> answersUsed{0};
std::atomic<bool> quietUi{false};
std::atomic<OsUserInterfaceReport> uiReport{nullptr};

void ReportUi(const std::string& caption, const std::string& text, bool shown, int answer) {
    OsUserInterfaceReport report = uiReport;
    if (report) {
        report(caption.c_str(), text.c_str(), shown, answer);
    }
}

// The n-th entry of the comma-separated SKUPDATE_ANSWERS, or "" when none.
std::string ScriptedAnswer(int n) {
    const char* list = getenv("SKUPDATE_ANSWERS");
    if (!list) {
        return "";
    }
    std::string text(list);
    size_t start = 0;
    for (int i = 0; start <= text.size(); ++i) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (i == n) {
            return text.substr(start, end - start);
        }
        start = end + 1;
    }
    return "";
}

std::string PromptLine(const char* prompt) {
    if (!isatty(STDIN_FILENO)) {
        return "";
    }
    fprintf(stderr, "%s", prompt);
    char line[2048];
    if (!fgets(line, sizeof line, stdin)) {
        return "";
    }
    line[strcspn(line, "\r\n")] = 0;
    return line;
}

bool IsRegularFile(const std::string& hostPath) {
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string HostAnswersLeft() {
    const char* list = getenv("SKUPDATE_ANSWERS");
    std::string text(list ? list : "");
    size_t start = 0;
    for (int used = answersUsed; used > 0 && start <= text.size(); --used) {
        size_t comma = text.find(',', start);
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    }
    return start <= text.size() ? text.substr(start) : "";
}

void HostLogMessage(const std::string& line) {
    std::string prefix = HostPrefix();
    mkdir(prefix.c_str(), 0755);
    int fd =
        open((prefix + "/messages.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    std::string record = line + "\n";
    ssize_t ignored = write(fd, record.data(), record.size()); // one write: lines never mix
    (void)ignored;
    close(fd);
}

namespace {
OsBoxIcon lastBoxIcon = kOsIconInformation;
} // namespace

OsBoxIcon HostLastBoxIcon() {
    return lastBoxIcon;
}

void OsSetUserInterface(bool quiet, OsUserInterfaceReport report) {
    quietUi = quiet;
    uiReport = report;
}

int OsMessageBox(const char* text, const char* caption, OsBoxButtons buttons, OsBoxIcon icon) {
    lastBoxIcon = icon;
    if (quietUi) {
        // Nothing appears: the default button, the first.
        int answer = buttons == kOsBoxOk ? kOsAnswerOk : kOsAnswerYes;
        ReportUi(caption, text, false, answer);
        return answer;
    }
    ReportUi(caption, text, true, kOsAnswerPending);
    std::string shown = std::string(caption) + ": " + text;
    const char* hook = getenv("SKUPDATE_BOX_HOOK");
    if (hook && *hook) {
        setenv("SKUPDATE_BOX_TEXT", shown.c_str(), 1);
        int ignored = system(hook);
        (void)ignored;
        unsetenv("SKUPDATE_BOX_TEXT");
    }
    if (buttons == kOsBoxOk) {
        fprintf(stderr, "%s\n", shown.c_str());
        HostLogMessage(shown);
        ReportUi(caption, text, true, kOsAnswerOk);
        return kOsAnswerOk;
    }
    std::string answer = ScriptedAnswer(answersUsed++);
    if (answer.empty()) {
        answer = PromptLine((shown + " [y/n] ").c_str());
    } else {
        fprintf(stderr, "%s [%s]\n", shown.c_str(), answer.c_str());
    }
    bool yes = !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
    HostLogMessage(shown + (yes ? " [Yes]" : " [No]"));
    ReportUi(caption, text, true, yes ? kOsAnswerYes : kOsAnswerNo);
    return yes ? kOsAnswerYes : kOsAnswerNo;
}

void OsEnumTopLevelWindowClasses(OsWindowClassVisitor visit, void* context) {
    std::ifstream in(HostPrefix() + "/windows.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        if (line.size() > 254) {
            line.resize(254); // the class name buffer holds 254 characters
        }
        if (!visit(line.c_str(), context)) {
            return;
        }
    }
}

bool OsOpenFileDialog(char* path, uint32_t size, const char* filterName) {
    std::string caption = std::string("Open ") + filterName;
    if (quietUi) {
        ReportUi(caption, "cancelled", false, 0);
        return false;
    }
    ReportUi(caption, "", true, kOsAnswerPending);
    const char* scripted = getenv("SKUPDATE_OPEN_FILE");
    std::string chosen = scripted ? scripted : PromptLine("Where is Sketra9.exe? ");
    // The dialog only lets the user pick a file that exists.
    bool picked =
        !chosen.empty() && chosen.size() < size && IsRegularFile(HostPath(chosen.c_str()));
    HostLogMessage(caption + ": " + (picked ? chosen : "cancelled"));
    ReportUi(caption, picked ? chosen : "cancelled", true, picked ? kOsAnswerOk : 0);
    if (!picked) {
        return false;
    }
    memcpy(path, chosen.c_str(), chosen.size() + 1);
    return true;
}
