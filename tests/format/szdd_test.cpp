// The SZDD codec. The reader is checked against hand-made packed files and a
// model that keeps the 4096-byte ring and copies one byte at a time, as the
// classic expanders do; the writer by round trips and against an exhaustive
// optimal parse.
#include "format/szdd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/patch_bytes.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const int kWriteStart = 4080;

// One item of a payload: a literal byte, or a match of a ring position and a
// length.
struct Item {
    bool literal;
    int value; // the byte, or the ring position
    int length;
};

Item Literal(int byte) {
    return {true, byte, 1};
}

Item Match(int position, int length) {
    return {false, position, length};
}

Bytes FromString(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Header(uint32_t size, char mode = 'A', char missing = 0) {
    return FromString(SzddHeaderBytes(size, mode, missing));
}

Bytes Payload(const std::vector<Item>& items) {
    Bytes payload;
    for (size_t first = 0; first < items.size(); first += 8) {
        size_t controlAt = payload.size();
        payload.push_back(0);
        for (size_t k = 0; k < 8 && first + k < items.size(); ++k) {
            const Item& item = items[first + k];
            if (item.literal) {
                payload[controlAt] |= static_cast<unsigned char>(1 << k);
                payload.push_back(static_cast<unsigned char>(item.value));
            } else {
                payload.push_back(static_cast<unsigned char>(item.value & 0xFF));
                payload.push_back(
                    static_cast<unsigned char>((item.value >> 4 & 0xF0) | (item.length - 3)));
            }
        }
    }
    return payload;
}

// What the classic expanders make of items.
Bytes RingModel(const std::vector<Item>& items) {
    unsigned char ring[4096];
    memset(ring, ' ', sizeof ring);
    int write = kWriteStart;
    Bytes out;
    for (const Item& item : items) {
        for (int k = 0; k < item.length; ++k) {
            unsigned char byte = item.literal ? static_cast<unsigned char>(item.value)
                                              : ring[(item.value + k) & 4095];
            out.push_back(byte);
            ring[write] = byte;
            write = (write + 1) & 4095;
        }
    }
    return out;
}

// Decodes a payload into outSize bytes and returns what was produced. The
// payload is copied to a buffer of its exact size, so ASan sees a read past it.
Bytes Decode(const Bytes& payload, size_t outSize) {
    Bytes exact(payload);
    Bytes out(outSize);
    size_t produced = SzddDecode(exact.data(), exact.size(), out.data(), out.size());
    EXPECT_LE(produced, outSize);
    out.resize(std::min(produced, outSize));
    return out;
}

// The items of a payload up to size output bytes, with how far back each match
// reads (4096 for the write position itself).
struct ParsedItem {
    bool literal;
    size_t distance;
    size_t length;
};

std::vector<ParsedItem> ParseItems(const Bytes& payload, size_t size) {
    std::vector<ParsedItem> items;
    size_t at = 0, produced = 0;
    while (produced < size && at < payload.size()) {
        unsigned control = payload[at++];
        for (int k = 0; k < 8 && produced < size; ++k, control >>= 1) {
            if (control & 1) {
                EXPECT_LT(at, payload.size());
                items.push_back({true, 0, 1});
                at += 1;
                produced += 1;
                continue;
            }
            EXPECT_LT(at + 1, payload.size());
            size_t position = payload[at] | (payload[at + 1] & 0xF0) << 4;
            size_t length = (payload[at + 1] & 0x0F) + 3;
            size_t distance = (kWriteStart + produced - position) & 4095;
            items.push_back({false, distance == 0 ? 4096 : distance, length});
            at += 2;
            produced += length;
        }
    }
    return items;
}

size_t CostInBits(const std::vector<ParsedItem>& items) {
    size_t bits = 0;
    for (const ParsedItem& item : items) {
        bits += item.literal ? 9 : 17;
    }
    return bits;
}

// The cheapest parse of data in bits, from the longest match at every position
// found by trying every distance 1..4095 against the initial blanks and the data.
size_t OptimalCostInBits(const Bytes& data, size_t maxMatch) {
    size_t n = data.size();
    auto at = [&](long i) { return i < 0 ? static_cast<unsigned char>(' ') : data[i]; };
    std::vector<size_t> longest(n, 0);
    for (size_t i = 0; i < n; ++i) {
        size_t limit = std::min(maxMatch, n - i);
        for (long distance = 1; distance <= 4095 && longest[i] < limit; ++distance) {
            size_t length = 0;
            while (length < limit &&
                   at(static_cast<long>(i + length) - distance) == data[i + length]) {
                ++length;
            }
            longest[i] = std::max(longest[i], length);
        }
    }
    std::vector<size_t> cost(n + 1, 0);
    for (size_t i = n; i-- > 0;) {
        cost[i] = 9 + cost[i + 1];
        for (size_t length = 3; length <= longest[i]; ++length) {
            cost[i] = std::min(cost[i], 17 + cost[i + length]);
        }
    }
    return cost[0];
}

Bytes RandomBytes(size_t size, unsigned seed, int alphabet = 256, int first = 0) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(first + random() % alphabet);
    }
    return bytes;
}

Bytes SomeText(size_t size) {
    static const char* const kWords[] = {"the ",    "update ", "expands ", "packed ", "file ",
                                         "into ",   "its ",    "folder, ", "and ",    "checks ",
                                         "sum.\n",  "Sketra ", "window ",  "ring ",   "of ",
                                         "blanks ", "writes ", "a ",       "match ",  "back. "};
    std::mt19937 random(7);
    std::string text;
    while (text.size() < size) {
        text += kWords[random() % (sizeof kWords / sizeof kWords[0])];
    }
    text.resize(size);
    return FromString(text);
}

// The start of the test program itself: a real executable.
Bytes SomeExecutable(size_t size) {
    std::ifstream in(std::string(SKUPDATE_BIN_DIR) + "/unit_tests", std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), size);
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

} // namespace

TEST(SzddHeader, NeedsTheMagicAndAllFourteenBytes) {
    Bytes file = Header(0x12345678, 'A', 't');
    file.push_back(0xFF); // a payload after the header is not the header's business
    SzddHeader header = {};
    ASSERT_TRUE(SzddParseHeader(file.data(), file.size(), &header));
    EXPECT_EQ(header.mode, 'A');
    EXPECT_EQ(header.missingChar, 't');
    EXPECT_EQ(header.expandedSize, 0x12345678u);

    SzddHeader untouched = {'x', 'y', 99};
    Bytes exact = Header(5);
    for (size_t size = 0; size < kSzddHeaderSize; ++size) {
        Bytes cut(exact.begin(), exact.begin() + size);
        EXPECT_FALSE(SzddParseHeader(cut.data(), cut.size(), &untouched)) << size << " bytes";
    }
    for (size_t i = 0; i < kSzddMagicSize; ++i) {
        Bytes other = exact;
        other[i] ^= 0x20;
        EXPECT_FALSE(SzddParseHeader(other.data(), other.size(), &untouched)) << "byte " << i;
    }
    EXPECT_FALSE(SzddParseHeader(nullptr, 0, &untouched));
    EXPECT_EQ(untouched.mode, 'x');
    EXPECT_EQ(untouched.expandedSize, 99u);
}

TEST(SzddDecode, HandMadeStreams) {
    Bytes noise = RandomBytes(4100, 1);
    std::vector<Item> farBack;
    for (unsigned char byte : noise) {
        farBack.push_back(Literal(byte));
    }
    // The write position itself: the byte written 4096 before, then the next.
    farBack.push_back(Match((kWriteStart + 4100) & 4095, 18));
    Bytes farBackExpected = noise;
    farBackExpected.insert(farBackExpected.end(), noise.begin() + 4, noise.begin() + 22);

    // 20 bytes fill ring positions 4080..4095 and 0..3; the match reads 4094..3.
    std::vector<Item> wrap;
    for (int i = 0; i < 20; ++i) {
        wrap.push_back(Literal('a' + i));
    }
    wrap.push_back(Match(4094, 6));

    struct Case {
        const char* what;
        std::vector<Item> items;
        Bytes expected;
    } cases[] = {
        {"ends inside a group", {Literal('a'), Literal('b'), Literal('c')}, FromString("abc")},
        {"ends after a whole group",
         {Literal('1'), Literal('2'), Literal('3'), Literal('4'), Literal('5'), Literal('6'),
          Literal('7'), Literal('8')},
         FromString("12345678")},
        {"overlapping match, distance 1",
         {Literal('x'), Match(kWriteStart, 18)},
         FromString(std::string(19, 'x'))},
        {"overlapping match, distance 2",
         {Literal('a'), Literal('b'), Match(kWriteStart, 7)},
         FromString("ababababa")},
        {"match of initial blanks only", {Match(0, 5), Literal('z')}, FromString("     z")},
        {"match from the blanks into its own output",
         {Literal('a'), Literal('b'), Match(kWriteStart - 1, 5)},
         FromString("ab ab a")},
        {"match at the first write position reads a blank",
         {Match(kWriteStart, 3)},
         FromString("   ")},
        {"match wrapping the ring's end", wrap, FromString("abcdefghijklmnopqrstopqrst")},
        {"match at the write position after 4100 bytes", farBack, farBackExpected},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RingModel(c.items), c.expected) << c.what; // the model agrees
        Bytes payload = Payload(c.items);
        EXPECT_EQ(Decode(payload, c.expected.size()), c.expected) << c.what;
        // Bytes after the expanded size are ignored.
        payload.insert(payload.end(), {0x00, 0x12, 0x34, 0xFF, 0x41});
        EXPECT_EQ(Decode(payload, c.expected.size()), c.expected) << c.what << ", trailing data";
    }
}

TEST(SzddDecode, AgreesWithTheRingModelOnRandomStreams) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        std::vector<Item> items;
        size_t produced = 0;
        size_t target = seed % 3 == 0 ? 300 : 20000;
        while (produced < target) {
            unsigned kind = random() % 10;
            int length = 3 + static_cast<int>(random() % 16);
            int write = static_cast<int>((kWriteStart + produced) & 4095);
            if (kind < 4) {
                items.push_back(Literal(static_cast<int>(random() % 256)));
            } else if (kind < 7) { // short distances: overlapping copies
                items.push_back(
                    Match((write - 1 - static_cast<int>(random() % 20)) & 4095, length));
            } else if (kind < 8) { // the write position itself
                items.push_back(Match(write, length));
            } else {
                items.push_back(Match(static_cast<int>(random() % 4096), length));
            }
            produced += items.back().literal ? 1 : static_cast<size_t>(length);
        }
        Bytes expected = RingModel(items);
        Bytes payload = Payload(items);
        ASSERT_EQ(Decode(payload, expected.size()), expected) << "seed " << seed;
        // A smaller output stops anywhere, even inside a match.
        size_t cut = random() % expected.size();
        EXPECT_EQ(Decode(payload, cut), Bytes(expected.begin(), expected.begin() + cut))
            << "seed " << seed << ", cut at " << cut;
    }
}

// The decoder copies items in fixed sizes past their ends while the output has
// room: whatever the output's size, with groups of longest matches, of
// literals and of both ending near it, nothing past it is written.
TEST(SzddDecode, WritesNothingPastTheOutput) {
    const unsigned char kGuard = 0xEE;
    struct Case {
        const char* what;
        int matches; // per group of 8 items, the rest literals
    } cases[] = {{"eight longest matches a group", 8},
                 {"seven matches and a literal", 7},
                 {"one match", 1},
                 {"literals only", 0}};
    for (const Case& c : cases) {
        std::vector<Item> items;
        for (int group = 0; group < 60; ++group) {
            for (int k = 0; k < 8; ++k) {
                int write = static_cast<int>((kWriteStart + RingModel(items).size()) & 4095);
                items.push_back(k < c.matches ? Match((write - 20 - k) & 4095, 18)
                                              : Literal('a' + k));
            }
        }
        Bytes expected = RingModel(items);
        Bytes payload = Payload(items);
        for (size_t outSize = expected.size() - 200; outSize <= expected.size(); ++outSize) {
            Bytes out(outSize + 64, kGuard);
            size_t produced = SzddDecode(payload.data(), payload.size(), out.data(), outSize);
            ASSERT_EQ(produced, outSize) << c.what;
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + outSize, expected.begin()))
                << c.what << ", output of " << outSize;
            EXPECT_EQ(std::count(out.begin() + outSize, out.end(), kGuard), 64)
                << c.what << ", output of " << outSize;
        }
    }
}

TEST(SzddDecode, ShortPayloadGivesTheBytesItHolds) {
    std::vector<Item> items;
    for (int i = 0; i < 40; ++i) {
        items.push_back(i % 3 ? Literal('a' + i % 26) : Match(kWriteStart + i, 4 + i % 14));
    }
    Bytes expected = RingModel(items);
    Bytes payload = Payload(items);
    size_t previous = 0;
    for (size_t cut = 0; cut < payload.size(); ++cut) {
        Bytes shortPayload(payload.begin(), payload.begin() + cut);
        Bytes got = Decode(shortPayload, expected.size());
        ASSERT_LT(got.size(), expected.size()) << "cut at " << cut;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << "cut at " << cut;
        EXPECT_GE(got.size(), previous) << "cut at " << cut;
        previous = got.size();
    }
    // A match whose second byte is missing gives nothing.
    Bytes halfMatch = {0x01, 'a', 0x10};
    EXPECT_EQ(Decode(halfMatch, 10), FromString("a"));
}

TEST(SzddDecode, EmptyOutputReadsNothing) {
    Bytes garbage = {0x00, 0x01};
    EXPECT_EQ(SzddDecode(garbage.data(), garbage.size(), nullptr, 0), 0u);
    EXPECT_EQ(SzddDecode(nullptr, 0, nullptr, 0), 0u);
    unsigned char one = 0;
    EXPECT_EQ(SzddDecode(nullptr, 0, &one, 1), 0u); // short: no payload at all
}

// Feeds payload to the decoder in pieces of the sizes pieceSize gives, into
// outputs of the sizes outSize gives, each buffer of its exact size so ASan sees
// a step past it; returns all it gave.
template <typename PieceSize, typename OutSize>
Bytes DecodeInPieces(const Bytes& payload, uint64_t expandedSize, PieceSize pieceSize,
                     OutSize outSize) {
    SzddDecoder decoder;
    SzddDecoderStart(&decoder, expandedSize);
    Bytes all;
    size_t at = 0;
    Bytes piece;
    size_t pieceAt = 0;
    // Once the payload has ended and calls give nothing, no more comes of asking
    // (a few such calls, as an output may be empty).
    for (int idle = 0; SzddDecoderLeft(&decoder) != 0 && idle < 50;) {
        if (pieceAt == piece.size()) {
            size_t size = std::min(pieceSize(), payload.size() - at);
            piece.assign(payload.begin() + at, payload.begin() + at + size);
            at += size;
            pieceAt = 0;
        }
        Bytes out(outSize());
        size_t used = 0;
        size_t produced = SzddDecoderRun(&decoder, piece.data() + pieceAt, piece.size() - pieceAt,
                                         &used, out.data(), out.size());
        EXPECT_LE(used, piece.size() - pieceAt);
        EXPECT_LE(produced, out.size());
        // Every stop has a reason: the piece used up, the output full or the end.
        EXPECT_TRUE(pieceAt + used == piece.size() || produced == out.size() ||
                    SzddDecoderLeft(&decoder) == 0);
        pieceAt += used;
        idle = produced == 0 && used == 0 && at == payload.size() ? idle + 1 : 0;
        all.insert(all.end(), out.begin(), out.begin() + std::min(produced, out.size()));
    }
    EXPECT_EQ(SzddDecoderLeft(&decoder), expandedSize - all.size());
    return all;
}

TEST(SzddDecoder, AnySplitGivesWhatTheWholeDecodeGives) {
    std::vector<Item> farBack;
    for (unsigned char byte : RandomBytes(4100, 11)) {
        farBack.push_back(Literal(byte));
    }
    farBack.push_back(Match((kWriteStart + 4100) & 4095, 18));
    farBack.push_back(Match(kWriteStart, 18)); // the blanks' ring position, long since written
    std::vector<Item> mixed;
    std::mt19937 random(12);
    for (size_t produced = 0; produced < 12000;) {
        int write = static_cast<int>((kWriteStart + produced) & 4095);
        int length = 3 + static_cast<int>(random() % 16);
        switch (random() % 4) {
        case 0:
            mixed.push_back(Literal(static_cast<int>(random() % 256)));
            break;
        case 1:
            mixed.push_back(Match((write - 1 - static_cast<int>(random() % 6)) & 4095, length));
            break;
        case 2:
            mixed.push_back(Match(write, length));
            break;
        default:
            mixed.push_back(Match(static_cast<int>(random() % 4096), length));
        }
        produced += mixed.back().literal ? 1 : static_cast<size_t>(length);
    }
    Bytes mixedPayload = Payload(mixed);
    Bytes text = SomeText(9000);
    Bytes textFile = SzddCompress(text.data(), text.size());
    Bytes textPayload(textFile.begin() + kSzddHeaderSize, textFile.end());
    struct Case {
        const char* what;
        Bytes payload;
        uint64_t expandedSize;
    } cases[] = {
        {"blanks, then a match over its own output",
         Payload({Match(0, 5), Literal('z'), Match(kWriteStart, 18)}), 24},
        {"the write position after 4100 bytes", Payload(farBack), 4136},
        {"mixed items", mixedPayload, RingModel(mixed).size()},
        {"packed text", textPayload, text.size()},
        {"stops at the expanded size, inside a match", mixedPayload, 7777},
        {"trailing data", Payload({Literal('a'), Literal('b'), Literal('c'), Literal('d')}), 2},
        {"short: cut halfway",
         Bytes(mixedPayload.begin(), mixedPayload.begin() + mixedPayload.size() / 2),
         RingModel(mixed).size()},
        {"short: cut after a control byte", Bytes(textPayload.begin(), textPayload.begin() + 1),
         text.size()},
        {"short: a claim far beyond the payload", textPayload, 0xFFFFFFFFu},
        {"short: a match's first byte only", {0x01, 'a', 0x10}, 10},
        {"nothing to give", mixedPayload, 0},
        {"no payload", {}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t outSize = static_cast<size_t>(std::min<uint64_t>(c.expandedSize, 1 << 20));
        Bytes whole = Decode(c.payload, outSize);
        auto one = [] { return size_t(1); };
        EXPECT_EQ(DecodeInPieces(c.payload, c.expandedSize, one, one), whole) << "1 and 1";
        auto big = [] { return size_t(1) << 16; };
        EXPECT_EQ(DecodeInPieces(c.payload, c.expandedSize, one, big), whole) << "1 byte in";
        EXPECT_EQ(DecodeInPieces(c.payload, c.expandedSize, big, one), whole) << "1 byte out";
        for (unsigned seed = 1; seed <= 6; ++seed) {
            // Pieces around the sizes where the decoder changes loops.
            std::mt19937 sizes(seed);
            auto some = [&sizes] { return sizes() % 4 == 0 ? sizes() % 400 : 1 + sizes() % 40; };
            EXPECT_EQ(DecodeInPieces(c.payload, c.expandedSize, some, some), whole)
                << "random sizes, seed " << seed;
        }
    }
}

TEST(SzddMaxExpandedSize, IsTheMostAnyPayloadGives) {
    // most[p][k]: the largest output from p payload bytes with k item slots left
    // in the current group (0: the next byte is a control byte).
    const size_t kUpTo = 80;
    std::vector<std::vector<uint64_t>> most(kUpTo + 1, std::vector<uint64_t>(9, 0));
    for (size_t p = 1; p <= kUpTo; ++p) {
        most[p][0] = most[p - 1][8];
        for (size_t k = 1; k <= 8; ++k) {
            most[p][k] = 1 + most[p - 1][k - 1];
            if (p >= 2) {
                most[p][k] = std::max(most[p][k], 18 + most[p - 2][k - 1]);
            }
        }
    }
    for (size_t p = 0; p <= kUpTo; ++p) {
        EXPECT_EQ(SzddMaxExpandedSize(p), most[p][0]) << p << " payload bytes";
    }
    // Groups of eight 18-byte matches reach it.
    std::vector<Item> matches(8 * 1000, Match(0, 18));
    Bytes payload = Payload(matches);
    ASSERT_EQ(payload.size(), 17u * 1000);
    EXPECT_EQ(Decode(payload, 1000000).size(), SzddMaxExpandedSize(payload.size()));
    // A header that claims a gigabyte from 100 bytes is caught before allocating.
    EXPECT_LT(SzddMaxExpandedSize(100), 1u << 30);
}

TEST(SzddCompress, RoundTripsAVariedCorpus) {
    Bytes leadingBlanks = FromString(std::string(40, ' ') + "indented  text   with    blanks");
    Bytes runs(70000, 0x00);
    std::fill(runs.begin() + 30000, runs.end(), 0xCC);
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"1 byte", {0x41}},
        {"1 blank", {' '}},
        {"15 bytes", FromString("fifteen bytes!!")},
        {"16 bytes", FromString("sixteen bytes!!!")},
        {"32000 bytes of text", SomeText(32000)},
        {"an executable", SomeExecutable(300000)},
        {"random", RandomBytes(100000, 3)},
        {"long runs of one byte", runs},
        {"leading blanks", leadingBlanks},
        {"only blanks", Bytes(5000, ' ')},
        {"repeats 4095 bytes apart",
         [] {
             Bytes block = RandomBytes(4095, 4);
             Bytes twice = block;
             twice.insert(twice.end(), block.begin(), block.end());
             return twice;
         }()},
    };
    for (const Case& c : cases) {
        for (int maxMatch : {18, 16, 3}) {
            SCOPED_TRACE(std::string(c.what) + ", max match " + std::to_string(maxMatch));
            SzddCompressOptions options;
            options.maxMatch = maxMatch;
            options.missingChar = 'x';
            Bytes file = SzddCompress(c.data.data(), c.data.size(), options);
            SzddHeader header;
            ASSERT_TRUE(SzddParseHeader(file.data(), file.size(), &header));
            EXPECT_EQ(header.mode, 'A');
            EXPECT_EQ(header.missingChar, 'x');
            ASSERT_EQ(header.expandedSize, c.data.size());
            Bytes payload(file.begin() + kSzddHeaderSize, file.end());
            EXPECT_EQ(Decode(payload, c.data.size()), c.data);
            for (const ParsedItem& item : ParseItems(payload, c.data.size())) {
                ASSERT_LE(item.length, static_cast<size_t>(maxMatch));
                ASSERT_LT(item.distance, 4096u); // never the write position itself
            }
            EXPECT_EQ(SzddCompress(c.data.data(), c.data.size(), options), file);
        }
    }
}

// The compressor of files too large to hold: pieces parsed one by one, whose
// matches reach back into the piece before and whose groups run across pieces.
bool ReadFromBytes(void* context, uint64_t offset, unsigned char* out, size_t size) {
    const Bytes& in = static_cast<const Bytes*>(static_cast<void**>(context)[0])[0];
    if (offset + size > in.size()) {
        return false;
    }
    std::copy_n(in.begin() + offset, size, out);
    return true;
}
bool WriteToBytes(void* context, const unsigned char* bytes, size_t size) {
    Bytes* out = static_cast<Bytes*>(static_cast<void**>(context)[1]);
    out->insert(out->end(), bytes, bytes + size);
    return true;
}

Bytes CompressInPieces(const Bytes& data, size_t piece) {
    Bytes out;
    void* context[2] = {const_cast<Bytes*>(&data), &out};
    SzddCompressPieces(data.size(), ReadFromBytes, WriteToBytes, context, piece);
    return out;
}

TEST(SzddCompressPieces, RoundTripsAndMatchesAcrossPieces) {
    Bytes block = RandomBytes(3000, 7);
    Bytes repeats;
    for (int i = 0; i < 20; ++i) {
        repeats.insert(repeats.end(), block.begin(), block.end());
    }
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one piece", SomeText(4000)},
        {"a piece and a byte", SomeText(4097)},
        {"an executable", SomeExecutable(50000)},
        {"random", RandomBytes(20000, 8)},
        {"a block repeated across pieces", repeats},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = CompressInPieces(c.data, 4096);
        SzddHeader header;
        ASSERT_TRUE(SzddParseHeader(file.data(), file.size(), &header));
        ASSERT_EQ(header.expandedSize, c.data.size());
        Bytes payload(file.begin() + kSzddHeaderSize, file.end());
        EXPECT_EQ(Decode(payload, c.data.size()), c.data);
        // One piece is SzddCompress's parse; many cost little more.
        Bytes whole = SzddCompress(c.data.data(), c.data.size());
        EXPECT_EQ(CompressInPieces(c.data, c.data.size() + 4096), whole);
        EXPECT_LE(file.size(), whole.size() + whole.size() / 50 + 16);
    }
    // Matches into the piece before: 20 copies of 3000 random bytes shrink.
    EXPECT_LT(CompressInPieces(repeats, 4096).size(), repeats.size() / 5);
}

TEST(SzddCompress, EverySmallSizeRoundTrips) {
    Bytes text = SomeText(64);
    Bytes blanksThenText = FromString(std::string(20, ' '));
    blanksThenText.insert(blanksThenText.end(), text.begin(), text.end());
    for (const Bytes& source : {text, blanksThenText, Bytes(64, 0x00)}) {
        for (size_t size = 0; size <= source.size(); ++size) {
            Bytes data(source.begin(), source.begin() + size);
            Bytes file = SzddCompress(data.data(), data.size());
            Bytes payload(file.begin() + kSzddHeaderSize, file.end());
            ASSERT_EQ(Decode(payload, size), data) << size << " bytes";
        }
    }
}

TEST(SzddCompress, ParseIsOptimalForTheFixedCosts) {
    struct Case {
        const char* what;
        Bytes data;
        int maxMatch;
    } cases[] = {
        {"two letters", RandomBytes(600, 5, 2, 'a'), 18},
        {"four letters and a blank", RandomBytes(2000, 6, 5, ' '), 18},
        {"four letters, max match 16", RandomBytes(2000, 7, 4, 'a'), 16},
        {"text", SomeText(3000), 18},
        {"past one window", RandomBytes(6000, 8, 3, 'x'), 18},
    };
    for (const Case& c : cases) {
        SzddCompressOptions options;
        options.maxMatch = c.maxMatch;
        Bytes file = SzddCompress(c.data.data(), c.data.size(), options);
        Bytes payload(file.begin() + kSzddHeaderSize, file.end());
        ASSERT_EQ(Decode(payload, c.data.size()), c.data) << c.what;
        EXPECT_EQ(CostInBits(ParseItems(payload, c.data.size())),
                  OptimalCostInBits(c.data, static_cast<size_t>(c.maxMatch)))
            << c.what;
    }
}

TEST(SzddCompress, WindowReachesExactly4095BytesBack) {
    Bytes block = RandomBytes(18, 9);
    for (size_t gap : {4077u, 4078u}) { // the second block 4095, then 4096 bytes after the first
        Bytes data = block;
        Bytes filler = RandomBytes(gap, 10);
        data.insert(data.end(), filler.begin(), filler.end());
        data.insert(data.end(), block.begin(), block.end());
        Bytes file = SzddCompress(data.data(), data.size());
        std::vector<ParsedItem> items =
            ParseItems(Bytes(file.begin() + kSzddHeaderSize, file.end()), data.size());
        ASSERT_FALSE(items.empty());
        if (gap == 4077) {
            EXPECT_FALSE(items.back().literal);
            EXPECT_EQ(items.back().distance, 4095u);
            EXPECT_EQ(items.back().length, 18u);
        } else {
            for (size_t k = items.size() - 18; k < items.size(); ++k) {
                EXPECT_TRUE(items[k].literal) << "item " << k;
            }
        }
    }
}

TEST(SzddCompress, MatchesReadTheInitialBlanks) {
    Bytes blanks(18, ' ');
    Bytes file = SzddCompress(blanks.data(), blanks.size());
    // The header, one control byte and one match.
    EXPECT_EQ(file.size(), kSzddHeaderSize + 3);
}

// The compressor reports what it cannot do by its result, as every format
// function does: a size the header cannot hold (nothing read, nothing
// written), and a read or a write that failed.
TEST(SzddCompressPieces, AFailureIsItsResult) {
    const Bytes data(10000, 'a');
    struct Case {
        const char* what;
        uint64_t size;
        SzddRead read;
        SzddWrite write;
        bool done;
    } cases[] = {
        {"whole", data.size(), ReadFromBytes, WriteToBytes, true},
        {"larger than the size field", uint64_t{1} << 32, ReadFromBytes, WriteToBytes, false},
        // ReadFromBytes refuses reads past the data's end.
        {"a read fails", data.size() + 1, ReadFromBytes, WriteToBytes, false},
        {"a write fails", data.size(), ReadFromBytes,
         [](void*, const unsigned char*, size_t) { return false; }, false},
    };
    for (const Case& c : cases) {
        Bytes out;
        void* context[2] = {const_cast<Bytes*>(&data), &out};
        EXPECT_EQ(SzddCompressPieces(c.size, c.read, c.write, context, 4096), c.done) << c.what;
        if (c.size > 0xFFFFFFFFu) {
            EXPECT_TRUE(out.empty()) << c.what;
        }
    }
    // The whole-buffer compressor looks at the size before any byte.
    if (sizeof(size_t) > 4) {
        EXPECT_TRUE(SzddCompress(data.data(), static_cast<size_t>(uint64_t{1} << 32)).empty());
    }
}
