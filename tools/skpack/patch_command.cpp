// skpack patch: apply a binary patch as the updater does.
#include <cstdio>
#include <string>

#include "format/byte_sum.h"
#include "format/patch_format.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"
#include "tools/skpack/options.h"

namespace {

const char kHelp[] =
    "usage: skpack patch OLD PATCH NEW\n"
    "\n"
    "Rebuilds NEW from OLD and the (expanded) binary PATCH, with the updater's own\n"
    "patch interpreter, and checks the result against the byte sum at the end of\n"
    "PATCH. NEW is written only when the patch is well formed and the sums agree.";

// The output sink for RunPatch: appends each chunk to the Bytes passed as context and never
// refuses one.
bool Append(void* context, const unsigned char* bytes, size_t size) {
    Bytes* out = static_cast<Bytes*>(context);
    out->insert(out->end(), bytes, bytes + size);
    return true;
}

std::string Hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

int CommandPatch(int argc, char** argv) {
    CommandLine line("patch");
    line.Positional("OLD").Positional("PATCH").Positional("NEW");
    if (!line.Parse(argc, argv)) {
        puts(kHelp);
        puts(kExitCodesHelp);
        return 0;
    }
    std::string oldPath = line.Get("OLD"), patchPath = line.Get("PATCH");
    Bytes old = ReadWholeFile(oldPath);
    Bytes patch = ReadWholeFile(patchPath);
    // A patch shorter than its trailer has no sum to check and is refused before any command runs.
    if (patch.size() < kPatchTrailerSize) {
        throw SkpackError(patchPath + " is malformed: shorter than its 4-byte trailer");
    }
    // The trailer holds the expected byte sum, so only the bytes before it are patch commands.
    size_t bodySize = patch.size() - kPatchTrailerSize;
    Bytes result;
    if (RunPatch(old.data(), old.size(), patch.data(), bodySize, Append, &result) != kPatchOk) {
        throw SkpackError(patchPath +
                          " is malformed: a command is cut short, reads past the end of " +
                          oldPath + " or has an unknown opcode");
    }
    uint32_t expected = 0;
    ReadPatchChecksum(patch.data(), patch.size(), &expected); // the size was checked above
    uint32_t sum = ByteSum(result.data(), result.size());
    // A well-formed patch run on a different old file can still finish, so only this sum
    // comparison catches it.
    if (sum != expected) {
        throw SkpackError("checksum mismatch: the patch expects " + Hex(expected) +
                          ", the rebuilt file sums to " + Hex(sum) + " (is " + oldPath +
                          " the right old file?)");
    }
    // Reached only after both checks pass, so any failure above leaves NEW untouched.
    WriteWholeFile(line.Get("NEW"), result);
    return 0;
}
