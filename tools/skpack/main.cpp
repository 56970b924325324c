// skpack: the vendor's tool for making updates.
#include <cstdio>
#include <cstring>
#include <exception>

#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"

namespace {

const char kUsage[] =
    "usage: skpack COMMAND [ARGS...]\n"
    "       skpack --version\n"
    "\n"
    "Makes updates for the Sketra updater.\n"
    "\n"
    "commands:\n"
    "  sum FILE               print the byte sum that identifies a build\n"
    "  store pack|list|unpack the packed-file store of an update\n"
    "  compress IN OUT        write IN as an SZDD packed file (COMPRESS.EXE's)\n"
    "  expand IN OUT          expand an SZDD packed file; others are copied\n"
    "  embed                  put an update into a built updater\n"
    "  accept                 set the builds a built updater accepts\n"
    "  inspect UPDATE         list an update's entries and the problems found\n"
    "  verify --install DIR UPDATE   would the update apply? (writes nothing)\n"
    "  build --old DIR --new DIR --layout LAYOUT -o DIR   an update from two trees\n"
    "  diff OLD NEW PATCH     make the binary patch that turns OLD into NEW\n"
    "  patch OLD PATCH NEW    apply a binary patch and check the result's byte sum\n"
    "\n"
    "Run 'skpack COMMAND --help' for a command's own help.\n"
    "\n"
    "Exit codes, of every command: 0 done (or no problem found), 1 problems\n"
    "found, the update would fail, or an error, 2 a mistake on the command line.\n"
    "inspect, verify, build and sum print one JSON object with --json\n"
    "(docs/skpack-json.md).\n";

// A command's name as typed after "skpack" and the function that runs it.
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};

// Searched in order by exact name.
const Command kCommands[] = {
    {"sum", CommandSum},       {"store", CommandStore},   {"compress", CommandCompress},
    {"expand", CommandExpand}, {"embed", CommandEmbed},   {"inspect", CommandInspect},
    {"verify", CommandVerify}, {"diff", CommandDiff},     {"patch", CommandPatch},
    {"build", CommandBuild},   {"accept", CommandAccept},
};

} // namespace

int main(int argc, char** argv) {
    // Without a command the usage goes to stderr with the usage status; asked for with --help or
    // -h it goes to stdout with status 0.
    if (argc < 2) {
        fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (strcmp(argv[1], "--version") == 0) {
        printf("skpack %s (commit %s)\n", SKPACK_VERSION, SKPACK_COMMIT);
        return 0;
    }
    for (const Command& command : kCommands) {
        if (strcmp(argv[1], command.name) == 0) {
            try {
                // Passing argv + 1 makes the command's own name its argv[0], which
                // CommandLine::Parse skips.
                return command.run(argc - 1, argv + 1);
            } catch (const UsageError& error) {
                fprintf(stderr, "skpack %s: %s\n", command.name, error.what());
                return kExitUsage;
            } catch (const std::exception& error) {
                fprintf(stderr, "skpack %s: %s\n", command.name, error.what());
                return kExitProblems;
            }
        }
    }
    // Only the first argument is matched against command names, so any option other than --help,
    // -h and --version in that place ends up here.
    fprintf(stderr, "skpack: unknown command '%s' (see 'skpack --help')\n", argv[1]);
    return kExitUsage;
}
