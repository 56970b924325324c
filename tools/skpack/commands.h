// The commands of skpack. Each takes its own argv (argv[0] is the command's
// name), returns the process exit code, and prints its help for --help.
// Failures throw SkpackError.
#pragma once

#include <cstdint>

// The last line of the help of a command without exit codes of its own.
const char kExitCodesHelp[] =
    "Exits 0 when done, 1 on an error, 2 on a mistake on the command line.";

// The memory skpack diff and skpack build keep to unless told (--memory).
const uint64_t kDefaultMemory = uint64_t(2) << 30;

int CommandSum(int argc, char** argv);
int CommandStore(int argc, char** argv);
int CommandEmbed(int argc, char** argv);
int CommandInspect(int argc, char** argv);
int CommandVerify(int argc, char** argv);
int CommandBuild(int argc, char** argv);
int CommandDiff(int argc, char** argv);
int CommandPatch(int argc, char** argv);
int CommandCompress(int argc, char** argv);
int CommandExpand(int argc, char** argv);
int CommandAccept(int argc, char** argv);
