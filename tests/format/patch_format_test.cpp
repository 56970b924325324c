#include "format/patch_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/patch_bytes.h"

namespace {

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
    return status == kPatchMalformed ? "MALFORMED" : out;
}

} // namespace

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
    auto refuse = [](void*, const unsigned char*, size_t) { return false; };
    EXPECT_EQ(RunPatch(old, 3, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                       refuse, nullptr),
              kPatchWriteFailed);
}
