// SZDD decode and compress throughput, from memory to memory.
//
//   bench_szdd [benchmark flags] [FILE...]
//
// Without FILEs it measures built-in samples (text, this program's own
// executable, random bytes, one long run); with FILEs it measures those.
// bytes_per_second counts expanded bytes. bench/szdd_peers.sh runs it on large
// executables beside libmspack's decoder and mscompress.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format/szdd.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const size_t kSampleSize = 4 << 20;

// A file that cannot be opened reads as no bytes, which Register skips. The extra parentheses keep
// the line a variable definition rather than a function declaration.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes SampleText() {
    static const char* const kWords[] = {"the ",  "updater ", "expands ",  "each ", "packed ",
                                         "file ", "into ",    "a ",        "work ", "folder ",
                                         "then ", "checks ",  "its ",      "byte ", "sum, ",
                                         "and\n", "Sketra ",  "restarts ", "when ", "done. "};
    std::mt19937 random(1);
    std::string text;
    // Words are appended until the text reaches the sample size, then cut to exactly kSampleSize
    // bytes.
    while (text.size() < kSampleSize) {
        text += kWords[random() % (sizeof kWords / sizeof kWords[0])];
    }
    return Bytes(text.begin(), text.begin() + kSampleSize);
}

Bytes SampleRandom() {
    // Seeded differently from SampleText and drawn byte by byte, so the sample has no repeated
    // words to match.
    std::mt19937 random(2);
    Bytes bytes(kSampleSize);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(random());
    }
    return bytes;
}

struct Sample {
    // data holds the expanded bytes; packed holds the whole SZDD file SzddCompress made from them,
    // header included.
    Bytes data;
    Bytes packed;
};

void Decode(benchmark::State& state, const Sample* sample) {
    Bytes out(sample->data.size());
    // The decoder is handed only the payload after the kSzddHeaderSize-byte header.
    const unsigned char* payload = sample->packed.data() + kSzddHeaderSize;
    size_t payloadSize = sample->packed.size() - kSzddHeaderSize;
    for (auto _ : state) {
        size_t produced = SzddDecode(payload, payloadSize, out.data(), out.size());
        benchmark::DoNotOptimize(produced);
        benchmark::ClobberMemory();
    }
    // Checked once after the timed loop, on the last iteration's output, so the comparison costs
    // the timing nothing.
    if (out != sample->data) {
        state.SkipWithError("the decoded bytes differ");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample->data.size()));
    state.counters["packed/expanded"] =
        static_cast<double>(sample->packed.size()) / static_cast<double>(sample->data.size());
}

// As the expand service reads a packed file: the decoder fed 64 KB pieces of
// the payload, giving 32000 bytes a call into one buffer (ExpandFile's). The
// output is compared with the file once, before the timed runs, so they time
// the decoder alone, as the whole decode's do.
size_t DecodeInPieces(const Sample* sample, unsigned char* out, size_t outSize,
                      const unsigned char* expected) {
    const size_t kPiece = 64 * 1024;
    const unsigned char* payload = sample->packed.data() + kSzddHeaderSize;
    size_t payloadSize = sample->packed.size() - kSzddHeaderSize;
    SzddDecoder decoder;
    // Told the expanded size up front; the loops stop once SzddDecoderLeft reports nothing left or
    // the payload is used up.
    SzddDecoderStart(&decoder, sample->data.size());
    size_t at = 0, given = 0;
    while (SzddDecoderLeft(&decoder) != 0 && at < payloadSize) {
        size_t piece = payloadSize - at < kPiece ? payloadSize - at : kPiece;
        size_t pieceAt = 0;
        // A call may take only part of the piece (used), so the same piece is fed again from
        // pieceAt until it is consumed.
        while (pieceAt < piece && SzddDecoderLeft(&decoder) != 0) {
            size_t used = 0;
            size_t got = SzddDecoderRun(&decoder, payload + at + pieceAt, piece - pieceAt, &used,
                                        out, outSize);
            pieceAt += used;
            // Each call writes from the start of out, so its bytes are compared with expected at
            // the running total: if a first call gave 32000 bytes, the second is compared from
            // offset 32000. Zero marks a mismatch.
            if (expected && memcmp(out, expected + given, got) != 0) {
                return 0;
            }
            given += got;
        }
        at += piece;
    }
    return given;
}

void DecodePieces(benchmark::State& state, const Sample* sample) {
    // Each call's output is given in this 32000-byte buffer.
    Bytes out(32000);
    if (DecodeInPieces(sample, out.data(), out.size(), sample->data.data()) !=
        sample->data.size()) {
        state.SkipWithError("the decoded bytes differ");
        return;
    }
    for (auto _ : state) {
        // Timed without expected, so no comparison runs inside the loop.
        size_t given = DecodeInPieces(sample, out.data(), out.size(), nullptr);
        benchmark::DoNotOptimize(given);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample->data.size()));
}

void Compress(benchmark::State& state, const Sample* sample, int maxMatch) {
    SzddCompressOptions options;
    options.maxMatch = maxMatch;
    size_t packedSize = 0;
    for (auto _ : state) {
        Bytes packed = SzddCompress(sample->data.data(), sample->data.size(), options);
        // Only the last iteration's size is kept, for the packed/expanded ratio.
        packedSize = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample->data.size()));
    state.counters["packed/expanded"] =
        static_cast<double>(packedSize) / static_cast<double>(sample->data.size());
}

// The samples, alive while the benchmarks run.
std::vector<std::unique_ptr<Sample>> samples;

void Register(const std::string& name, Bytes data) {
    if (data.empty()) {
        return;
    }
    // Each Sample lives behind a unique_ptr, so the pointer handed to the benchmarks stays valid
    // when the vector grows.
    samples.push_back(std::make_unique<Sample>(Sample{std::move(data), {}}));
    const Sample* sample = samples.back().get();
    // Packed once, with default options, for both decode benchmarks; the compress benchmarks pack
    // again with maxMatch 18 and 16.
    samples.back()->packed = SzddCompress(sample->data.data(), sample->data.size());
    benchmark::RegisterBenchmark(("SzddDecode/" + name).c_str(), Decode, sample)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("SzddDecodePieces/" + name).c_str(), DecodePieces, sample)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("SzddCompress/" + name).c_str(), Compress, sample, 18)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("SzddCompress16/" + name).c_str(), Compress, sample, 16)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    // Initialize removes the flags it knows from argv, so what remains from argv[1] on are the
    // files.
    benchmark::Initialize(&argc, argv);
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            std::string path = argv[i];
            // The name is the path after its last '/': "dir/app.exe" gives "app.exe"; with no '/',
            // npos + 1 wraps to 0 and the whole path is kept.
            Register(path.substr(path.find_last_of('/') + 1), ReadFile(path));
        }
    } else {
        Register("text", SampleText());
        // Where /proc/self/exe cannot be read this sample is empty and is not registered.
        Register("own-executable", ReadFile("/proc/self/exe"));
        Register("random", SampleRandom());
        Register("run", Bytes(kSampleSize, 0x00));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
