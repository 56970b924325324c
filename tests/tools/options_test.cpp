// skpack's command line: what each kind of option takes, and the one wording
// of every mistake.
#include "tools/skpack/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/skpack/files.h"

namespace {

// Declares one command with each kind of option: a required valued option, an optional one, a
// repeated one, a flag, one positional and a rest that may hold no file; each test parses against
// a fresh copy.
CommandLine Declared() {
    CommandLine line("build");
    line.Required("--old", "DIR")
        .Option("--message", "TEXT")
        .Repeated("--accept-build", "SUM")
        .Option("--jobs", "N")
        .Flag("--quiet")
        .Positional("UPDATE")
        .Rest("FILE", 0);
    return line;
}

// The mistake Parse reports, or "help", or "" when the line is good.
std::string Outcome(CommandLine* line, const std::vector<std::string>& arguments) {
    try {
        // Parse returning false means help was asked for; a mistake arrives as a thrown
        // SkpackError instead.
        return line->Parse(arguments) ? "" : "help";
    } catch (const SkpackError& error) {
        return error.what();
    }
}

TEST(CommandLine, TakesEachKindOfOption) {
    CommandLine line = Declared();
    // Traced: "-h" straight after "--message" is taken as its value, not as help; "--old=a=b"
    // splits at the first '='; "-" is an argument, not an option; after "--" every argument,
    // option-like or not, goes to FILE.
    ASSERT_EQ(
        Outcome(&line, {"--message", "-h", "up", "--old=a=b", "--accept-build", "1", "--quiet",
                        "--message", "second", "--accept-build=2", "-", "--", "--jobs", "x"}),
        "");
    EXPECT_EQ(line.Get("--old"), "a=b");        // after '=', whatever follows
    EXPECT_EQ(line.Get("--message"), "second"); // the last one given; "-h" was a value
    EXPECT_EQ(line.All("--accept-build"), (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(line.Has("--quiet"));
    EXPECT_EQ(line.Get("UPDATE"), "up");
    EXPECT_EQ(line.All("FILE"), (std::vector<std::string>{"-", "--jobs", "x"})); // after "--"
    // The "--jobs" here came after "--" and so is a file, leaving the option unset: Number and Get
    // then return their defaults, 7 and "none".
    EXPECT_FALSE(line.Has("--jobs"));
    EXPECT_EQ(line.Number("--jobs", 1, 9999, 7), 7u);
    EXPECT_EQ(line.Get("--jobs", "none"), "none");
}

TEST(CommandLine, TellsEveryMistakeInOneWording) {
    // Every mistake ends with this pointer to the help of the command the CommandLine was built
    // with.
    const std::string help = " (see 'skpack build --help')";
    struct {
        std::vector<std::string> arguments;
        std::string outcome;
    } cases[] = {
        {{"up"}, "missing --old DIR" + help},
        {{"--old", "o"}, "missing UPDATE" + help},
        {{"--old", "o", "up", "--x"}, "unknown option '--x'" + help},
        {{"--old", "o", "up", "--x=1"}, "unknown option '--x'" + help},
        {{"--old", "o", "up", "--message"}, "--message needs a value (--message TEXT)" + help},
        {{"--old", "o", "up", "--quiet=yes"}, "--quiet takes no value" + help},
        {{"--bad", "--also-bad", "up"}, "unknown option '--bad'" + help}, // the first one
        // Help wins over any mistake, wherever it stands among the options.
        {{"--bad", "--help"}, "help"},
        {{"-h"}, "help"},
        {{"--", "--help"}, "missing --old DIR" + help}, // a file named "--help"
    };
    for (const auto& c : cases) {
        // A fresh CommandLine for each case, so each starts with nothing parsed.
        CommandLine line = Declared();
        EXPECT_EQ(Outcome(&line, c.arguments), c.outcome) << testing::PrintToString(c.arguments);
    }
    // A command with one positional and no Rest refuses a second argument; with Rest("FILE", 1), a
    // line with no file is refused as missing FILE.
    CommandLine exact("sum");
    exact.Positional("FILE");
    EXPECT_EQ(Outcome(&exact, {"a", "b"}), "unexpected argument 'b' (see 'skpack sum --help')");
    CommandLine rest("store");
    rest.Positional("OUT").Rest("FILE", 1);
    EXPECT_EQ(Outcome(&rest, {"out"}), "missing FILE (see 'skpack store --help')");
}

// Parse only stores the text and Number checks it later, so each bad value passes Parse and then
// throws: only plain decimal digits within 1 to 9999 are taken, with leading zeros allowed ("0042"
// is 42), while signs, spaces, hex, empty text and an overflowing value all get one message.
TEST(CommandLine, ReadsNumbersInTheirRange) {
    const std::vector<std::string> good = {"1", "9999", "0042"};
    const std::vector<std::string> bad = {
        "0", "10000", "-1", "+2", " 2", "2 ", "0x10", "", "99999999999999999999"};
    for (const std::string& text : good) {
        CommandLine line = Declared();
        ASSERT_EQ(Outcome(&line, {"--old", "o", "up", "--jobs", text}), "");
        EXPECT_EQ(line.Number("--jobs", 1, 9999, 5), std::stoul(text)) << text;
    }
    for (const std::string& text : bad) {
        CommandLine line = Declared();
        ASSERT_EQ(Outcome(&line, {"--old", "o", "up", "--jobs", text}), "");
        try {
            line.Number("--jobs", 1, 9999, 5);
            ADD_FAILURE() << "'" << text << "' taken";
        } catch (const SkpackError& error) {
            EXPECT_EQ(std::string(error.what()), "--jobs needs a number from 1 to 9999, not '" +
                                                     text + "' (see 'skpack build --help')");
        }
    }
}

TEST(CommandLine, ReadsSizesWithTheirUnits) {
    // kLeast is 16 << 20 = 16777216 bytes and kMost 1 << 40; the message writes them as 16M and
    // 1024G.
    const uint64_t kLeast = 16 << 20, kMost = uint64_t(1) << 40;
    // K, M and G multiply by 1024, 1024² and 1024³, M and G also in lower case: "16384K" is 16384
    // × 1024 = 16777216, the same as "16M"; a plain number counts bytes, and 3000000000 lies
    // inside the range.
    const std::vector<std::pair<std::string, uint64_t>> good = {
        {"16M", 16 << 20},         {"512m", uint64_t(512) << 20}, {"2G", uint64_t(2) << 30},
        {"2g", uint64_t(2) << 30}, {"16384K", 16 << 20},          {"1024G", kMost},
        {"16777216", 16 << 20},    {"3000000000", 3000000000u}};
    // Refused: below the least (15M) or above the most (1025G), T as a unit, a unit alone, a
    // trailing B, a sign, a space, hex, a fraction, and a count whose multiplication by 1024³
    // would overflow 64 bits.
    const std::vector<std::string> bad = {
        "15M", "1025G", "2T", "G", "", "-2G", "2 G", "2GB", "0x2G", "1.5G", "99999999999999999G"};
    for (const auto& [text, bytes] : good) {
        CommandLine line("diff");
        line.Option("--memory", "SIZE");
        ASSERT_EQ(Outcome(&line, {"--memory", text}), "");
        EXPECT_EQ(line.Size("--memory", kLeast, kMost, 5), bytes) << text;
    }
    for (const std::string& text : bad) {
        CommandLine line("diff");
        line.Option("--memory", "SIZE");
        ASSERT_EQ(Outcome(&line, {"--memory", text}), "");
        try {
            line.Size("--memory", kLeast, kMost, 5);
            ADD_FAILURE() << "'" << text << "' taken";
        } catch (const SkpackError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "--memory needs a size from 16M to 1024G (bytes, or with K, M or G), not '" +
                          text + "' (see 'skpack diff --help')");
        }
    }
    // With no --memory given, Size returns the default 5 although it lies below kLeast: the range
    // is checked only on text that was given.
    CommandLine line("diff");
    line.Option("--memory", "SIZE");
    ASSERT_EQ(Outcome(&line, {}), "");
    EXPECT_EQ(line.Size("--memory", kLeast, kMost, 5), 5u);
}

} // namespace
