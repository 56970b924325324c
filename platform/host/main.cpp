// The host process entry: joins the arguments into one Windows-style command
// line (without the program's name) and runs the updater.
#include <string>

#include "platform/host/host.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (i > 1) {
            commandLine += ' ';
        }
        if (argument.empty() || argument.find_first_of(" \t") != std::string::npos) {
            commandLine += '"' + argument + '"';
        } else {
            commandLine += argument;
        }
    }
    uint32_t result = UpdaterMain(0, commandLine.c_str());
    HostCloseProgressDialog(); // ends the progress line on a terminal
    HostReportExitCode(result);
    return static_cast<int>(result & 0xFF);
}
