// skpack diff: make a binary patch.
#include <cstdio>

#include "tools/differ/differ.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"
#include "tools/skpack/options.h"

namespace {

const char kHelp[] =
    "usage: skpack diff OLD NEW PATCH\n"
    "\n"
    "Writes PATCH, the binary patch that rebuilds NEW from OLD: commands that copy\n"
    "the old file's bytes, substitute changed ones and insert new ones, then the\n"
    "byte sum of NEW. The patch is made as small as it can be after SZDD compression\n"
    "(skpack compress), which is how an update carries it. The same files always\n"
    "give the same patch. Apply it with 'skpack patch'.";

} // namespace

int CommandDiff(int argc, char** argv) {
    CommandLine line("diff");
    line.Positional("OLD").Positional("NEW").Positional("PATCH");
    if (!line.Parse(argc, argv)) {
        puts(kHelp);
        return 0;
    }
    Bytes old = ReadWholeFile(line.Get("OLD"));
    Bytes newFile = ReadWholeFile(line.Get("NEW"));
    if (old.size() > kMaxDiffFileSize || newFile.size() > kMaxDiffFileSize) {
        throw SkpackError("files above 2 GiB - 1 bytes are not supported");
    }
    WriteWholeFile(line.Get("PATCH"),
                   MakePatch(old.data(), old.size(), newFile.data(), newFile.size()));
    return 0;
}
