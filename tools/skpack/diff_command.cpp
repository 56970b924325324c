// skpack diff: make a binary patch.
#include <cstdio>

#include "tools/differ/differ.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"
#include "tools/skpack/options.h"

namespace {

const char kHelp[] =
    "usage: skpack diff [--memory SIZE] OLD NEW PATCH\n"
    "\n"
    "Writes PATCH, the binary patch that rebuilds NEW from OLD: commands that copy\n"
    "the old file's bytes, substitute changed ones and insert new ones, then the\n"
    "byte sum of NEW. The patch is made as small as it can be after SZDD compression\n"
    "(skpack compress), which is how an update carries it. The same files always\n"
    "give the same patch. Apply it with 'skpack patch'.\n"
    "\n"
    "--memory SIZE keeps the diff to about SIZE bytes of memory (default 2G; 16M at\n"
    "least; bytes, or with K, M or G). Files whose diff fits are diffed whole; larger\n"
    "ones through an index of OLD's blocks (one every 16 bytes or more, as SIZE\n"
    "allows), which finds matches anywhere in OLD but may miss ones shorter than\n"
    "a block and its spacing. Either file may be up to 4 GiB - 1 bytes.";

} // namespace

int CommandDiff(int argc, char** argv) {
    CommandLine line("diff");
    line.Option("--memory", "SIZE").Positional("OLD").Positional("NEW").Positional("PATCH");
    if (!line.Parse(argc, argv)) {
        puts(kHelp);
        puts(kExitCodesHelp);
        return 0;
    }
    // SIZE is held between kLeastDiffMemory and 1 << 40 bytes, defaulting to kDefaultMemory (2 <<
    // 30, 2 GiB).
    uint64_t memory = line.Size("--memory", kLeastDiffMemory, uint64_t(1) << 40, kDefaultMemory);
    InputFile old(line.Get("OLD"));
    InputFile newFile(line.Get("NEW"));
    // Both sizes are checked before PATCH is opened, so files that are too large fail before any
    // output exists.
    if (old.Size() > kMaxPatchedFileSize || newFile.Size() > kMaxPatchedFileSize) {
        throw SkpackError("files above 4 GiB - 1 bytes are not supported");
    }
    OutputFile patch(line.Get("PATCH"));
    // Both files are read only through ReadAt callbacks by offset and the patch leaves through the
    // writer, so MakePatchWithin decides how much of each to hold within memory.
    MakePatchWithin(
        old.Size(), [&](uint64_t at, size_t size, uint8_t* out) { old.ReadAt(at, size, out); },
        newFile.Size(),
        [&](uint64_t at, size_t size, uint8_t* out) { newFile.ReadAt(at, size, out); }, memory,
        [&](const uint8_t* bytes, size_t size) { patch.Write(bytes, size); });
    // Commit runs only after MakePatchWithin has returned; an exception from the diff skips it.
    patch.Commit();
    return 0;
}
