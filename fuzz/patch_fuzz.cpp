// The patch interpreter: any old file and any body. Never a read outside either,
// and a well-formed run never produces more than its commands say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/patch_format.h"

namespace {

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
    return out->size < (64u << 20); // a bound, so a huge run stops early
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
    RunPatch(old.data(), old.size(), body.data(), body.size(), Count, &out);
    return 0;
}
