// skpack patch: apply a binary patch as the updater does.
#include <cstdio>
#include <string>

#include "format/byte_sum.h"
#include "format/patch_format.h"
#include "tools/skpack/commands.h"
#include "tools/skpack/files.h"

namespace {

const char kHelp[] =
    "usage: skpack patch OLD PATCH NEW\n"
    "\n"
    "Rebuilds NEW from OLD and the (expanded) binary PATCH, with the updater's own\n"
    "patch interpreter, and checks the result against the byte sum at the end of\n"
    "PATCH. NEW is written only when the patch is well formed and the sums agree.";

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
    if (WantsHelp(argc, argv)) {
        puts(kHelp);
        return 0;
    }
    if (argc != 4) {
        throw SkpackError("expects OLD, PATCH and NEW (see 'skpack patch --help')");
    }
    Bytes old = ReadWholeFile(argv[1]);
    Bytes patch = ReadWholeFile(argv[2]);
    if (patch.size() < kPatchTrailerSize) {
        throw SkpackError(std::string(argv[2]) + " is malformed: shorter than its 4-byte trailer");
    }
    size_t bodySize = patch.size() - kPatchTrailerSize;
    Bytes result;
    if (RunPatch(old.data(), old.size(), patch.data(), bodySize, Append, &result) != kPatchOk) {
        throw SkpackError(std::string(argv[2]) +
                          " is malformed: a command is cut short, reads past the end of " +
                          argv[1] + " or has an unknown opcode");
    }
    uint32_t expected = 0;
    ReadPatchChecksum(patch.data(), patch.size(), &expected); // the size was checked above
    uint32_t sum = ByteSum(result.data(), result.size());
    if (sum != expected) {
        throw SkpackError("checksum mismatch: the patch expects " + Hex(expected) +
                          ", the rebuilt file sums to " + Hex(sum) + " (is " + argv[1] +
                          " the right old file?)");
    }
    WriteWholeFile(argv[3], result);
    return 0;
}
