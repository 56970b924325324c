/*
 * Tests RunPatch, which rebuilds a new file from an old one by running a body of commands and
 * hands each produced piece to a sink callback. It also tests CheckPatchBody and PatchNewSize,
 * which judge a body without the old file. A run copies n old bytes at a cursor, then adds one
 * given byte and moves the cursor n + 1. A block copies a range of the old file, adds a literal
 * and sets the cursor. The final test checks checker and interpreter against each other over many
 * generated bodies.
 */
#include "format/patch_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/patch_bytes.h"

namespace {

// Collects every piece into the std::string passed as context and never refuses.
bool Append(void* context, const unsigned char* bytes, size_t size) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), size);
    return true;
}

// The new file, or "MALFORMED".
std::string Rebuild(const std::string& old, const std::string& body) {
    // Exact-size copies, so ASan sees any read past either.
    std::vector<unsigned char> oldBytes(old.begin(), old.end());
    std::vector<unsigned char> bodyBytes(body.begin(), body.end());
    std::string out;
    PatchStatus status = RunPatch(oldBytes.data(), oldBytes.size(), bodyBytes.data(),
                                  bodyBytes.size(), Append, &out);
    // Partial output of a malformed body is dropped, so a case sees either the whole new file or
    // only the marker.
    return status == kPatchMalformed ? "MALFORMED" : out;
}

} // namespace

// With old "0123456789", ShortRun(3, 'X') copies "012", adds X and moves the cursor from 0 to 4.
// ShortRun(1, 'Y') then copies "4" and adds Y, giving "012X4Y". A run of 0 reads no old byte, so
// its cursor may lie anywhere, even at 0xFFFFFFFF.
TEST(RunPatch, CommandsRebuildTheNewFile) {
    const std::string old = "0123456789";
    struct Case {
        const char* what;
        std::string body;
        std::string expected;
    } cases[] = {
        {"empty body", "", ""},
        {"run of 0 replaces the byte at the cursor", ShortRun(0, 'X'), "X"},
        {"run8 of 0", Run8(0, 'X'), "X"},
        {"short run", ShortRun(3, 'X') + ShortRun(1, 'Y'), "012X4Y"},
        {"run16 and run32", Run16(2, 'a') + Run32(1, 'b'), "01a3b"},
        {"block: copy, literal, cursor", Block(7, 3, "xy", 2) + ShortRun(0, '!'), "789xy!"},
        {"cursor-only block", Block(0, 0, "", 5) + ShortRun(1, '!'), "5!"},
        {"backwards cursor copies earlier parts again",
         ShortRun(4, '-') + Block(0, 0, "", 1) + ShortRun(2, '+'), "0123-12+"},
        {"run up to the last old byte", Block(0, 0, "", 6) + Run8(4, 'Z'), "6789Z"},
        {"copy of the whole old file", Block(0, 10, "", 0), old},
        {"run of 0 past the end reads nothing", ShortRun(10, 'X') + ShortRun(0, 'Y'),
         "0123456789XY"},
        {"runs of 0 far past the end",
         Block(0, 0, "", 0xFFFFFFFFu) + ShortRun(0, 'x') + Run8(0, 'y') + Run16(0, 'z') +
             Run32(0, 'w'),
         "xyzw"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rebuild(old, c.body), c.expected) << c.what;
    }
}

// Each body fails on a read beyond the body or the old file, or on an unknown opcode. With the
// wrapping copy, 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which would look in range. With "run of 1
// past the end", the first run copies all ten bytes and leaves the cursor at 11, so the next run's
// one byte lies past the end.
TEST(RunPatch, MalformedPatchesReadNothingOutside) {
    const std::string old = "0123456789";
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"block header cut short", Block(0, 1, "", 0).substr(0, 16)},
        {"literal past the end of the body", Block(0, 0, "abc", 0).substr(0, 19)},
        {"run32 operand cut", Run32(1, 'x').substr(0, 5)},
        {"run16 operand cut", Run16(1, 'x').substr(0, 3)},
        {"run8 without its byte", Run8(1, 'x').substr(0, 2)},
        {"short run without its byte", std::string(1, '\x85')},
        {"copy past the end of the old file", Block(5, 6, "", 0)},
        {"copy offset past the end", Block(11, 1, "", 0)},
        {"copy offset + length wraps 32 bits", Block(0xFFFFFFF0u, 0x20, "", 0)},
        {"run past the end of the old file", ShortRun(11, 'x')},
        {"run of 1 past the end", ShortRun(10, 'X') + ShortRun(1, 'Y')},
        {"run from far past the end", Block(0, 0, "", 0xFFFFFFFFu) + ShortRun(1, 'x')},
        {"run32 of 2^32-1", Run32(0xFFFFFFFFu, 'x')},
        {"unknown opcode 0x03", std::string(1, '\x03') + "xxxxxx"},
        {"unknown opcode 0x7F", std::string(1, '\x7f') + "xxxxxx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rebuild(old, c.body), "MALFORMED") << c.what;
    }
}

TEST(RunPatch, ASinkThatRefusesStopsTheRun) {
    const unsigned char old[] = "abc";
    std::string body = ShortRun(1, 'x');
    // The lambda captures nothing, so it converts to the plain function pointer RunPatch takes,
    // and it never touches the null context.
    auto refuse = [](void*, const unsigned char*, size_t) { return false; };
    EXPECT_EQ(RunPatch(old, 3, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                       refuse, nullptr),
              kPatchWriteFailed);
}

// The interpreter hands small pieces over gathered and large ones as they
// are: a long patch mixing every command at every size (runs of 0 to 127 old
// bytes, literals and copies around and far above the size where pieces stop
// being gathered) rebuilds the new file built beside it; cut by a bad command
// or a refusing sink, the sink has had exactly the bytes of the commands
// before.
TEST(RunPatch, LongMixedPatchesRebuildTheNewFileAndStopAtTheRightByte) {
    // A fixed seed, so the same old file and body are generated on every run.
    std::mt19937 random(11);
    std::string old(70000, 0);
    for (char& byte : old) {
        byte = static_cast<char>(random());
    }
    std::string body, made;
    uint32_t cursor = 0;
    while (made.size() < 400000) {
        // Kinds 0 to 4 are short runs: n below 16 for 0 to 2 and up to 127 for 3 and 4. Kinds 5 to
        // 7 are blocks: 5 with a literal of a listed size, 6 with one under 20 bytes, and 7
        // copying nothing.
        uint32_t kind = random() % 8;
        if (kind < 5) {
            unsigned n = kind < 3 ? random() % 16 : random() % 128;
            // A run must read only inside the old file. So when cursor + n would reach its end, an
            // empty block first moves the cursor back to 0. For example, cursor 69990 with n = 20
            // gives 70010 and resets.
            if (cursor + n >= old.size()) {
                cursor = 0;
                body += Block(0, 0, "", 0);
            }
            body += ShortRun(n, static_cast<char>(random()));
            // This relies on ShortRun's bytes ending with the given byte, so body.back() is the
            // byte the run adds after old.substr(cursor, n).
            made += old.substr(cursor, n) + body.back();
            cursor += n + 1;
        } else {
            uint32_t sizes[] = {1, 17, 1023, 1024, 5000, 9000, 40000};
            uint32_t length = sizes[random() % 7];
            // The offset stays below old.size() - length, so the copy ends inside the 70000 bytes
            // even at the 40000-byte length.
            uint32_t offset = static_cast<uint32_t>(random() % (old.size() - length));
            std::string literal(kind == 5 ? sizes[random() % 7] : random() % 20, 0);
            for (char& byte : literal) {
                byte = static_cast<char>(random());
            }
            // The block leaves the cursor below 1000, where the following runs start reading.
            cursor = static_cast<uint32_t>(random() % 1000);
            body += Block(offset, kind == 7 ? 0 : length, literal, cursor);
            made += old.substr(offset, kind == 7 ? 0 : length) + literal;
        }
    }
    std::vector<unsigned char> oldBytes(old.begin(), old.end());
    struct Sink {
        std::string out;
        size_t limit; // refuses a piece that would take it past this
        static bool Take(void* context, const unsigned char* bytes, size_t size) {
            Sink* sink = static_cast<Sink*>(context);
            // A piece is refused whole, never taken in part, so out always ends where a
            // handed-over piece ended.
            if (sink->out.size() + size > sink->limit) {
                return false;
            }
            sink->out.append(reinterpret_cast<const char*>(bytes), size);
            return true;
        }
    };
    struct Case {
        const char* what;
        std::string tail;
        std::string tailMakes; // before it fails
        PatchStatus status;
    } cases[] = {
        {"whole", "", "", kPatchOk},
        {"then a run past the old file",
         ShortRun(0, 'x') + Block(0, 0, "", 69999) + ShortRun(5, 'y'), "x", kPatchMalformed},
        {"then an unknown opcode", std::string(1, '\x03'), "", kPatchMalformed},
        {"then a header cut short", Block(0, 1, "", 0).substr(0, 9), "", kPatchMalformed},
    };
    // Each tail follows the whole body. In "then a run past the old file", the tail adds x, sets
    // the cursor to 69999 and asks for 5 bytes, 69999 to 70003, of a 70000-byte file. So only "x"
    // reaches the sink before the failure.
    for (const Case& c : cases) {
        std::string whole = body + c.tail;
        std::vector<unsigned char> bodyBytes(whole.begin(), whole.end());
        // SIZE_MAX never refuses, so the status comes from the body alone.
        Sink sink{"", SIZE_MAX};
        EXPECT_EQ(RunPatch(oldBytes.data(), oldBytes.size(), bodyBytes.data(), bodyBytes.size(),
                           Sink::Take, &sink),
                  c.status)
            << c.what;
        // Using EXPECT_TRUE with the size in the message keeps a mismatch from printing two
        // strings of about 400000 bytes.
        EXPECT_TRUE(sink.out == made + c.tailMakes) << c.what << ": " << sink.out.size();
    }
    // A sink that refuses at a byte: the run stops with what it took, a prefix.
    for (size_t limit : {size_t{0}, size_t{1}, size_t{8191}, size_t{200000}}) {
        std::vector<unsigned char> bodyBytes(body.begin(), body.end());
        Sink sink{"", limit};
        // Every limit is below the at least 400000 bytes the body makes, so each run ends refused.
        EXPECT_EQ(RunPatch(oldBytes.data(), oldBytes.size(), bodyBytes.data(), bodyBytes.size(),
                           Sink::Take, &sink),
                  kPatchWriteFailed)
            << limit;
        // Whatever the limit, the sink holds no more than it allows, and what it holds is exactly
        // the start of the expected file.
        EXPECT_LE(sink.out.size(), limit);
        EXPECT_EQ(made.compare(0, sink.out.size(), sink.out), 0) << limit;
    }
}

namespace {

PatchBodyCheck Check(const std::string& body) {
    std::vector<unsigned char> bytes(body.begin(), body.end()); // exact size, for ASan
    return CheckPatchBody(bytes.data(), bytes.size());
}

} // namespace

// oldSizeNeeded is the highest old offset any read ends at, kept in 64 bits. In the cursor case,
// ShortRun(9) reads bytes 0 to 8 and leaves the cursor at 10. A block moves it to 2, where Run8(1)
// ends at 3, and another to 20, where ShortRun(1) ends at 21. The result is therefore 21. The two
// Run32 reads take 0xFFFFFFFF bytes, then one byte at 0x100000000, so they need 0x100000001.
TEST(CheckPatchBody, FindsWhatABodyNeedsWithoutTheOldFile) {
    struct Case {
        const char* what;
        std::string body;
        uint64_t oldSizeNeeded;
    } cases[] = {
        {"empty body", "", 0},
        {"runs of 0 read nothing, wherever the cursor",
         Block(0, 0, "", 0xFFFFFFFFu) + ShortRun(0, 'x') + Run32(0, 'y'), 0},
        {"a run reads up to the cursor + n", ShortRun(3, 'x') + ShortRun(2, 'y'), 6},
        {"a copy of 0 reads nothing, wherever it points", Block(0xFFFFFFFFu, 0, "lit", 0), 0},
        {"the largest read wins, not the last", Block(90, 10, "", 0) + ShortRun(5, 'x'), 100},
        {"a block sets the cursor, back or on",
         ShortRun(9, 'x') + Block(0, 0, "", 2) + Run8(1, 'y') + Block(0, 0, "", 20) +
             ShortRun(1, 'z'),
         21},
        {"a copy past 32 bits does not wrap", Block(0xFFFFFFFFu, 0xFFFFFFFFu, "", 0),
         0x1FFFFFFFEull},
        {"runs past 32 bits do not wrap", Run32(0xFFFFFFFFu, 'x') + Run32(1, 'y'), 0x100000001ull},
    };
    for (const Case& c : cases) {
        PatchBodyCheck check = Check(c.body);
        EXPECT_EQ(check.status, kPatchOk) << c.what;
        EXPECT_EQ(check.oldSizeNeeded, c.oldSizeNeeded) << c.what;
    }
}

// failedAt is the offset of the first byte of the command that cannot run. good takes 21 bytes, so
// each failure placed after it reports 21.
TEST(CheckPatchBody, NamesTheCommandNoOldFileCanRun) {
    const std::string good = ShortRun(1, 'x') + Block(0, 1, "ab", 0); // 2 + 19 bytes
    struct Case {
        const char* what;
        std::string body;
        size_t failedAt;
        bool unknownOpcode;
    } cases[] = {
        {"unknown opcode 0x03 first", std::string(1, '\x03') + "xxxxxx", 0, true},
        {"unknown opcode 0x7F after whole commands", good + "\x7f" + "xxxxxx", 21, true},
        {"unknown opcode 0x05 where a literal ends", Block(0, 0, "\x05", 0) + "\x05", 18, true},
        {"block header cut short", good + Block(0, 1, "", 0).substr(0, 16), 21, false},
        {"literal past the end of the body", good + Block(0, 0, "abc", 0).substr(0, 19), 21, false},
        {"run32 operand cut", good + Run32(1, 'x').substr(0, 5), 21, false},
        {"run16 operand cut", good + Run16(1, 'x').substr(0, 3), 21, false},
        {"run8 without its count", good + Run8(1, 'x').substr(0, 1), 21, false},
        {"run8 without its byte", good + Run8(1, 'x').substr(0, 2), 21, false},
        {"short run without its byte", good + "\x85", 21, false},
    };
    for (const Case& c : cases) {
        PatchBodyCheck check = Check(c.body);
        EXPECT_EQ(check.status, kPatchMalformed) << c.what;
        EXPECT_EQ(check.failedAt, c.failedAt) << c.what;
        // The byte at failedAt tells the two kinds apart: an unknown opcode is one IsPatchOpcode
        // rejects, while a cut command starts with a valid one. In the literal case, the block
        // holding "\x05" is 18 bytes, so the check skips the literal's 0x05 and fails on the one
        // at 18.
        EXPECT_EQ(!IsPatchOpcode(static_cast<unsigned char>(c.body[check.failedAt])),
                  c.unknownOpcode)
            << c.what;
        // No old file, however long, lets such a body run.
        EXPECT_EQ(Rebuild(std::string(64, 'o'), c.body), "MALFORMED") << c.what;
    }
}

TEST(CheckPatchBody, AgreesWithRunPatchOnEveryOldSizeAndOnTheNewSize) {
    // Bodies pieced together from whole commands, an unknown opcode and, last,
    // a command cut short; each runs over old files just below, at and above
    // what the check says it needs.
    const std::string pieces[] = {
        ShortRun(0, 'a'),      ShortRun(5, 'b'),    Run8(0, 'c'),           Run8(40, 'd'),
        Run16(300, 'e'),       Run32(7, 'f'),       Block(3, 4, "lit", 1),  Block(0, 0, "", 50),
        Block(60, 0, "zz", 0), Block(0, 70, "", 2), std::string(1, '\x03'),
    };
    // Two of the four endings are empty, so about half the bodies end on a whole command.
    const std::string cut[] = {"", "", Run16(1, 'g').substr(0, 2), Block(0, 1, "", 0).substr(0, 9)};
    const size_t count = sizeof pieces / sizeof pieces[0];
    uint32_t seed = 12345;
    // A fixed linear congruential generator, so each round builds the same body on every run. The
    // high bits of seed pick an index below the bound.
    auto next = [&seed](size_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string body;
        for (int i = 0; i < 1 + round % 5; ++i) {
            body += pieces[next(count)];
        }
        body += cut[next(4)];
        PatchBodyCheck check = Check(body);
        std::vector<uint64_t> sizes = {0, 1, 400};
        // Skipped at 0 so that the unsigned size does not wrap to 2^64 - 1.
        if (check.oldSizeNeeded > 0) {
            sizes.push_back(check.oldSizeNeeded - 1);
        }
        sizes.push_back(check.oldSizeNeeded);
        sizes.push_back(check.oldSizeNeeded + 1);
        // The size the body makes, told without an old file: the new file's
        // wherever the body runs.
        std::vector<unsigned char> bodyBytes(body.begin(), body.end());
        uint64_t made = 0;
        PatchStatus sized = PatchNewSize(bodyBytes.data(), bodyBytes.size(), &made);
        // PatchNewSize must fail on exactly the bodies the check rejects.
        EXPECT_EQ(sized == kPatchOk, check.status == kPatchOk) << "round " << round;
        for (uint64_t size : sizes) {
            std::string rebuilt = Rebuild(std::string(size, 'o'), body);
            bool runs = rebuilt != "MALFORMED";
            // A body rebuilds exactly when it is well formed and the old file holds at least
            // oldSizeNeeded bytes, so one byte fewer must fail.
            EXPECT_EQ(runs, check.status == kPatchOk && size >= check.oldSizeNeeded)
                << "round " << round << ", old size " << size;
            if (runs) {
                // made comes from the body alone, yet it must equal the rebuilt size for every old
                // size that runs.
                EXPECT_EQ(made, rebuilt.size()) << "round " << round << ", old size " << size;
            }
        }
    }
}
