// Patch application throughput against a plain memcpy of the same size (the
// limit): a patch of runs (a changed byte every 8 bytes, as relocated pointers
// are), and one of a few large block copies.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "format/patch_format.h"

namespace {

// The size of the old file and of each patch's output: 16 << 20 is 16777216 bytes.
const size_t kSize = 16 << 20;

// Seeded with a constant, so every run and every benchmark patches the same pseudo-random bytes.
std::vector<unsigned char> OldFile() {
    std::vector<unsigned char> old(kSize);
    std::mt19937 random(1);
    for (unsigned char& byte : old) {
        byte = static_cast<unsigned char>(random());
    }
    return old;
}

struct Sink {
    unsigned char* out;
    size_t used;
};

// Output callback for RunPatch: appends each piece at the sink's used offset, advances it, and
// always returns true.
bool Copy(void* context, const unsigned char* bytes, size_t size) {
    Sink* sink = static_cast<Sink*>(context);
    memcpy(sink->out + sink->used, bytes, size);
    sink->used += size;
    return true;
}

void Run(benchmark::State& state, const std::vector<unsigned char>& body) {
    // Built once on the first call and shared by ApplyRuns and ApplyBlocks; Memcpy keeps its own
    // copy.
    static const std::vector<unsigned char> old = OldFile();
    std::vector<unsigned char> out(kSize + 1024);
    for (auto _ : state) {
        // Reset each iteration so every pass writes the output from its start.
        Sink sink{out.data(), 0};
        if (RunPatch(old.data(), old.size(), body.data(), body.size(), Copy, &sink) != kPatchOk) {
            state.SkipWithError("the patch did not apply");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void ApplyRuns(benchmark::State& state) {
    std::vector<unsigned char> body;
    // One two-byte command per 8 bytes: 16777216 / 8 = 2097152 commands in a 4 MiB body, each
    // substitute being the low byte of its offset.
    for (size_t at = 0; at + 8 <= kSize; at += 8) {
        body.push_back(0x80 | 7); // 7 old bytes, then one substitute
        body.push_back(static_cast<unsigned char>(at));
    }
    Run(state, body);
}

void ApplyBlocks(benchmark::State& state) {
    std::vector<unsigned char> body;
    // 16 commands of 17 bytes each (272 bytes): a zero first byte, then four 32-bit little-endian
    // fields.
    const uint32_t block = 1 << 20;
    for (uint32_t at = 0; at < kSize; at += block) {
        unsigned char command[17] = {0};
        // The first field is the next block's offset and wraps: for at = 15 MiB it is 16 MiB %
        // kSize = 0.
        uint32_t fields[4] = {static_cast<uint32_t>((at + block) % kSize), block, 0, 0};
        for (int f = 0; f < 4; ++f) {
            for (int i = 0; i < 4; ++i) {
                // Byte i of field f, low byte first: block 0x100000 is written 00 00 10 00.
                command[1 + 4 * f + i] = static_cast<unsigned char>(fields[f] >> (8 * i));
            }
        }
        body.insert(body.end(), command, command + sizeof command);
    }
    Run(state, body);
}

// The baseline: a plain copy of the same 16 MiB, counted in the same bytes per second as the
// patches.
void Memcpy(benchmark::State& state) {
    static const std::vector<unsigned char> old = OldFile();
    std::vector<unsigned char> out(kSize);
    for (auto _ : state) {
        memcpy(out.data(), old.data(), kSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

} // namespace

BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyRuns)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
