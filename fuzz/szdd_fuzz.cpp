// Fuzzes the SZDD codec. Every input is read three ways:
//   - as a packed file: the header parsed and the payload decoded into a bounded
//     output, which may never outgrow what SzddMaxExpandedSize allows, and a
//     smaller output must hold the same bytes as far as it goes; the decoder fed
//     in pieces (of sizes the input picks) must give the same bytes;
//   - as a bare payload, whatever its first bytes;
//   - as data to pack: decode(compress(x)) must give x back.
// ASan and UBSan watch every buffer (scripts/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/szdd.h"

namespace {

// Bounds that keep each run fast: the output of one decode, and the data packed
// for the round trip (the writer is the slow part).
const size_t kMaxOutput = 1 << 20;
const size_t kMaxPacked = 1 << 16;

void Check(bool condition) {
    if (!condition) {
        abort();
    }
}

// Decodes payload with the decoder, fed in pieces into outputs whose sizes
// cycle through sizes the payload's own bytes pick, and compares what it gives
// with the whole decode's out[0, produced).
void DecodeInPieces(const unsigned char* payload, size_t payloadSize, size_t outSize,
                    const std::vector<unsigned char>& whole, size_t produced) {
    size_t seed = payloadSize == 0 ? 0 : payload[payloadSize / 2];
    size_t pieceSizes[4] = {1 + seed % 7, 1 + payloadSize % 300, 2, 64 + seed};
    size_t outSizes[4] = {1 + seed % 5, 17 + payloadSize % 500, 1, 4096};
    SzddDecoder decoder;
    SzddDecoderStart(&decoder, outSize);
    std::vector<unsigned char> out(4096 + 600);
    size_t at = 0, given = 0;
    for (size_t call = 0;; ++call) {
        size_t piece = pieceSizes[call % 4];
        if (piece > payloadSize - at) {
            piece = payloadSize - at;
        }
        size_t room = outSizes[(call / 4 + call) % 4];
        size_t used = 0;
        size_t got = SzddDecoderRun(&decoder, payload + at, piece, &used, out.data(), room);
        Check(used <= piece && got <= room && given + got <= produced);
        Check(got == 0 || memcmp(out.data(), whole.data() + given, got) == 0);
        // A call stops only for the end of its piece, of its output or of the file.
        Check(used == piece || got == room || SzddDecoderLeft(&decoder) == 0);
        at += used;
        given += got;
        if (SzddDecoderLeft(&decoder) == 0 || (at == payloadSize && got == 0 && room > 0)) {
            break;
        }
    }
    Check(given == produced);
    Check(SzddDecoderLeft(&decoder) == outSize - produced);
}

void DecodeBounded(const unsigned char* payload, size_t payloadSize, size_t wanted) {
    // One byte more than the payload can give is enough to see a short result.
    uint64_t most = SzddMaxExpandedSize(payloadSize) + 1;
    size_t outSize = wanted < kMaxOutput ? wanted : kMaxOutput;
    if (outSize > most) {
        outSize = static_cast<size_t>(most);
    }
    std::vector<unsigned char> out(outSize);
    size_t produced = SzddDecode(payload, payloadSize, out.data(), out.size());
    Check(produced <= outSize);
    Check(produced <= SzddMaxExpandedSize(payloadSize));
    DecodeInPieces(payload, payloadSize, outSize, out, produced);
    // Stopping earlier changes nothing before the stop: the fast loop depends on
    // the room left, so this compares its work with the careful loop's.
    size_t cut = produced / 2 + payloadSize % 7;
    if (cut > 0 && cut < produced) {
        std::vector<unsigned char> prefix(cut);
        Check(SzddDecode(payload, payloadSize, prefix.data(), prefix.size()) == cut);
        Check(memcmp(prefix.data(), out.data(), cut) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SzddHeader header;
    if (SzddParseHeader(data, size, &header)) {
        Check(size >= kSzddHeaderSize);
        DecodeBounded(data + kSzddHeaderSize, size - kSzddHeaderSize, header.expandedSize);
    }
    DecodeBounded(data, size, kMaxOutput);

    if (size <= kMaxPacked) {
        SzddCompressOptions options;
        options.maxMatch = size > 0 ? kSzddMinMatch + data[0] % 16 : kSzddMaxMatch;
        std::vector<unsigned char> packed = SzddCompress(data, size, options);
        Check(SzddParseHeader(packed.data(), packed.size(), &header));
        Check(header.mode == kSzddModeA && header.expandedSize == size);
        size_t payloadSize = packed.size() - kSzddHeaderSize;
        Check(size <= SzddMaxExpandedSize(payloadSize));
        std::vector<unsigned char> back(size);
        Check(SzddDecode(packed.data() + kSzddHeaderSize, payloadSize, back.data(), size) == size);
        Check(size == 0 || memcmp(back.data(), data, size) == 0);
    }
    return 0;
}
