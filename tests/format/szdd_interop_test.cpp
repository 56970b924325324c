// SZDD against the peers: what we write expands byte-exactly with msexpand (the
// mscompress package) and with libmspack (the mspack_expand helper), and what
// mscompress writes expands byte-exactly with ours. The peers are required, not
// optional: CI installs them (scripts/install-deps interop), and a missing one
// fails these tests with how to get it.
#include "format/szdd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/test_prefix.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const char kInstallHint[] = "install the Debian packages mscompress and libmspack-dev "
                            "(scripts/install-deps interop) and rebuild";

// Splits PATH on ':' and returns the first folder's candidate that is executable; an empty entry
// stands for the current folder, and an unset PATH or no hit gives an empty string.
std::string FindOnPath(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// Wraps text in single quotes for the shell; each inner quote becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs a shell command; true when it exits with 0.
bool RunShell(const std::string& command) {
    // system gives the wait status, so a signal or a shell that could not start also counts as
    // failure.
    return system(command.c_str()) == 0;
}

struct Peers {
    std::string msexpand, mscompress, mspackExpand;
};

// The three peers, or a failure naming the missing ones.
::testing::AssertionResult FindPeers(Peers* peers) {
    peers->msexpand = FindOnPath("msexpand");
    peers->mscompress = FindOnPath("mscompress");
    // Unlike the other two peers, mspack_expand is looked for in the build's binary folder, not on
    // PATH, and is checked for being executable below.
    peers->mspackExpand = std::string(SKUPDATE_BIN_DIR) + "/mspack_expand";
    std::string missing;
    if (peers->msexpand.empty()) {
        missing += " msexpand (not on PATH)";
    }
    if (peers->mscompress.empty()) {
        missing += " mscompress (not on PATH)";
    }
    if (access(peers->mspackExpand.c_str(), X_OK) != 0) {
        missing += " " + peers->mspackExpand + " (built only when libmspack is found)";
    }
    // Every absent peer is gathered first, so one failure names all of them with the install hint.
    if (!missing.empty()) {
        return ::testing::AssertionFailure()
               << "SZDD peers missing:" << missing << "; " << kInstallHint;
    }
    return ::testing::AssertionSuccess();
}

Bytes FromString(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string ToString(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

struct Sample {
    std::string name;
    Bytes data;
};

// A small varied corpus: sizes at the edges, text, a real executable, random
// bytes, runs, leading blanks and repeats at the window's far end.
std::vector<Sample> Corpus() {
    // A fixed seed makes the corpus identical on every run, so a failing sample reproduces.
    std::mt19937 random(11);
    auto randomBytes = [&](size_t size) {
        Bytes bytes(size);
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(random());
        }
        return bytes;
    };
    std::string text;
    static const char* const kWords[] = {"packed ", "file ", "the ",     "ring ",   "expands ",
                                         "into ",   "a ",    "folder\n", "update ", "blanks "};
    // Words are appended until the text reaches at least 32000 bytes, then it is cut to exactly
    // 32000.
    while (text.size() < 32000) {
        text += kWords[random() % 10];
    }
    text.resize(32000);

    // The test binary itself serves as a real executable; if it cannot be opened the sample is
    // empty, and it is capped at 200000 bytes.
    std::ifstream in(std::string(SKUPDATE_BIN_DIR) + "/unit_tests", std::ios::binary);
    Bytes executable((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    executable.resize(std::min<size_t>(executable.size(), 200000));

    // 40000 zero bytes followed by 30000 bytes of 0xCC.
    Bytes runs(70000, 0x00);
    std::fill(runs.begin() + 40000, runs.end(), 0xCC);
    Bytes block = randomBytes(4095);
    // Two copies of 4095 random bytes, so the second copy starts exactly 4095 bytes after the
    // first.
    Bytes farRepeat = block;
    farRepeat.insert(farRepeat.end(), block.begin(), block.end());

    // The sizes 0, 1, 15, 16 and 17 straddle kMscompressSmallest, so both tests see the edge.
    return {
        {"empty", {}},
        {"one", FromString("A")},
        {"fifteen", FromString("fifteen bytes!!")},
        {"sixteen", FromString("sixteen bytes!!!")},
        {"seventeen", FromString("  seventeen bytes")},
        {"text", FromString(text)},
        {"executable", executable},
        {"random", randomBytes(50000)},
        {"runs", runs},
        {"leading-blanks", FromString(std::string(300, ' ') + text.substr(0, 5000))},
        {"far-repeat", farRepeat},
    };
}

// The classic expanders take every file as it is; mscompress writes wrong
// output below 16 bytes, so its files are compared from 16 bytes up.
const size_t kMscompressSmallest = 16;

} // namespace

TEST(SzddInterop, PeersExpandWhatWeWrite) {
    Peers peers;
    ASSERT_TRUE(FindPeers(&peers));
    TestPrefix scratch;
    for (const Sample& sample : Corpus()) {
        // Each sample is packed with matches capped at 18 and at 16 bytes, and both peers must
        // expand both.
        for (int maxMatch : {18, 16}) {
            SCOPED_TRACE(sample.name + ", max match " + std::to_string(maxMatch));
            SzddCompressOptions options;
            options.maxMatch = maxMatch;
            Bytes packed = SzddCompress(sample.data.data(), sample.data.size(), options);
            scratch.Write("packed", ToString(packed));
            std::string packedPath = scratch.Host("packed");

            // msexpand is driven through standard input and output; a nonzero exit stops the test
            // before the comparison.
            ASSERT_TRUE(RunShell(Quote(peers.msexpand) + " < " + Quote(packedPath) + " > " +
                                 Quote(scratch.Host("by-msexpand"))));
            EXPECT_TRUE(scratch.Read("by-msexpand") == ToString(sample.data))
                << "msexpand expands it differently";

            // mspack_expand takes the packed path and the output path as arguments.
            ASSERT_TRUE(RunShell(Quote(peers.mspackExpand) + " " + Quote(packedPath) + " " +
                                 Quote(scratch.Host("by-libmspack"))));
            EXPECT_TRUE(scratch.Read("by-libmspack") == ToString(sample.data))
                << "libmspack expands it differently";
        }
    }
}

TEST(SzddInterop, WeExpandWhatMscompressWrites) {
    Peers peers;
    ASSERT_TRUE(FindPeers(&peers));
    TestPrefix scratch;
    for (const Sample& sample : Corpus()) {
        if (sample.data.size() < kMscompressSmallest) {
            continue;
        }
        SCOPED_TRACE(sample.name);
        // The .bin name fixes where mscompress puts its output, read back as the same name with an
        // underscore.
        std::string name = sample.name + ".bin";
        scratch.Write(name, ToString(sample.data));
        // mscompress writes NAME_ beside NAME.
        ASSERT_TRUE(
            RunShell(Quote(peers.mscompress) + " " + Quote(scratch.Host(name)) + " > /dev/null"));
        std::string packed = scratch.Read(name + "_");
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(packed.data());
        SzddHeader header;
        // The header must parse and claim the sample's exact size before a buffer of that size is
        // allocated.
        ASSERT_TRUE(SzddParseHeader(bytes, packed.size(), &header));
        EXPECT_EQ(header.mode, 'A');
        ASSERT_EQ(header.expandedSize, sample.data.size());
        Bytes out(header.expandedSize);
        // Only the bytes after the fixed-size header are the payload; a full decode fills out
        // exactly.
        size_t produced = SzddDecode(bytes + kSzddHeaderSize, packed.size() - kSzddHeaderSize,
                                     out.data(), out.size());
        EXPECT_EQ(produced, out.size());
        EXPECT_TRUE(out == sample.data) << "ours expands mscompress's file differently";
    }
}
