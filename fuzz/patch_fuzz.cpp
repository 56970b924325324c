// The patch interpreter: any old file and any body. Never a read outside either,
// a well-formed run never produces more than its commands say, and the check
// that walks a body without the old file (and the one that tells the size it
// makes) agrees with every run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/patch_format.h"

namespace {

// Large enough for any run the fuzzer's inputs ask for; a bound, so a huge
// run stops early.
const size_t kOutputLimit = 64u << 20;

struct Output {
    size_t size = 0;
    uint64_t checksum = 0;
};

bool Count(void* context, const unsigned char* bytes, size_t size) {
    Output* out = static_cast<Output*>(context);
    out->size += size;
    for (size_t i = 0; i < size; ++i) {
        out->checksum += bytes[i]; // touches every byte handed over
    }
    return out->size < kOutputLimit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte says how much of the rest is the old file.
    if (size < 1) {
        return 0;
    }
    size_t oldSize = (size - 1) * data[0] / 255;
    std::vector<unsigned char> old(data + 1, data + 1 + oldSize);
    std::vector<unsigned char> body(data + 1 + oldSize, data + size);
    Output out;
    PatchStatus status = RunPatch(old.data(), old.size(), body.data(), body.size(), Count, &out);
    PatchBodyCheck check = CheckPatchBody(body.data(), body.size());
    // A sink that stopped the run hides whether the rest would have run.
    if (status != kPatchWriteFailed &&
        (status == kPatchOk) != (check.status == kPatchOk && old.size() >= check.oldSizeNeeded)) {
        abort();
    }
    if (check.status == kPatchMalformed && check.failedAt >= body.size()) {
        abort();
    }
    // The size a body makes, told without the old file: the run's, whenever
    // the run went to its end.
    uint64_t made = 0;
    PatchStatus sized = PatchNewSize(body.data(), body.size(), &made);
    if ((sized == kPatchOk) != (check.status == kPatchOk) ||
        (status == kPatchOk && made != out.size)) {
        abort();
    }
    return 0;
}
