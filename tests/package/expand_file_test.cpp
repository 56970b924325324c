#include "package/expand_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/file_fingerprint.h"
#include "tests/support/patch_bytes.h"
#include "tests/support/test_prefix.h"

namespace {

struct ExpandFileTest : ::testing::Test {
    TestPrefix prefix;
    FileWaits waits = {};
    Fingerprint written = AbsentFingerprint();
    bool Expand(const std::string& packed) {
        prefix.Write("drive_c/Work/temp2.cab", packed);
        return ExpandFile(&waits, "C:\\Work\\temp2.cab", "C:\\App\\out.dll", &written);
    }
    void SetUp() override {
        prefix.Write("drive_c/App/keep", "");
    }
};

} // namespace

TEST_F(ExpandFileTest, ExpandsToExactlyTheHeadersSizeAndDeletesTheSource) {
    std::string exact(32000, 'x'); // one full read, then one that returns 0
    for (size_t i = 0; i < exact.size(); i += 7) {
        exact[i] = static_cast<char>(i);
    }
    // Larger than the 64 KB pieces the packed file is read in: items and
    // groups split between pieces, and a plain file served from several.
    std::string pieces(200000, 0);
    unsigned value = 1;
    for (size_t i = 0; i < pieces.size(); ++i) {
        value = value * 1103515245u + 12345u;
        pieces[i] = static_cast<char>(i % 3 == 0 ? value >> 16 : 'a' + i % 7);
    }
    const std::string modeB("SZDD\x88\xf0\x27\x33"
                            "B\0\3\0\0\0\xff"
                            "abc",
                            18);
    struct Case {
        const char* what;
        std::string packed;
        std::string expanded;
    } cases[] = {
        {"expanded size 0", LiteralSzdd("", 0), ""},
        {"32000 bytes", Packed(exact), exact},
        {"trailing data after the size is ignored", LiteralSzdd("abcdefgh", 5), "abcde"},
        {"packed file of several pieces", Packed(pieces), pieces},
        {"literals only, several pieces", LiteralSzdd(pieces, 150001), pieces.substr(0, 150001)},
        {"not compressed: copied as it is", "MZ plain bytes", "MZ plain bytes"},
        {"not compressed, several pieces", "MZ" + pieces, "MZ" + pieces},
        {"a mode other than 'A' is not the format: copied as it is", modeB, modeB},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Expand(c.packed)) << c.what;
        EXPECT_EQ(prefix.Read("drive_c/App/out.dll"), c.expanded) << c.what;
        EXPECT_FALSE(prefix.Exists("drive_c/Work/temp2.cab")) << c.what;
        // The journal records this as what the destination holds.
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.expanded.data());
        EXPECT_TRUE(SameFingerprint(written, FingerprintOf(bytes, c.expanded.size()))) << c.what;
    }
}

TEST_F(ExpandFileTest, AShortStreamIsNotSuccessAndKeepsTheSource) {
    EXPECT_FALSE(Expand(LiteralSzdd("abcdefgh", 9)));
    EXPECT_TRUE(prefix.Exists("drive_c/Work/temp2.cab"));
    // Short after several pieces: the bytes it holds are written, and no more.
    std::string many(150000, 'q');
    EXPECT_FALSE(Expand(LiteralSzdd(many, 150001)));
    EXPECT_EQ(prefix.Read("drive_c/App/out.dll"), many);
    EXPECT_TRUE(prefix.Exists("drive_c/Work/temp2.cab"));
    // A header that claims far more than its payload can make.
    EXPECT_FALSE(Expand(LiteralSzdd("abc", 0xFFFFFFFFu)));
    EXPECT_TRUE(prefix.Exists("drive_c/Work/temp2.cab"));
}

TEST_F(ExpandFileTest, MissingDestinationFolderOrSource) {
    prefix.Write("drive_c/Work/temp2.cab", LiteralSzdd("abc", 3));
    EXPECT_FALSE(ExpandFile(&waits, "C:\\Work\\temp2.cab", "C:\\No Folder\\out.dll"));
    EXPECT_TRUE(prefix.Exists("drive_c/Work/temp2.cab"));

    EXPECT_FALSE(ExpandFile(&waits, "C:\\Work\\missing.cab", "C:\\App\\new.dll"));
    EXPECT_TRUE(prefix.Exists("drive_c/App/new.dll")); // created empty, and it stays
    EXPECT_EQ(prefix.Read("drive_c/App/new.dll"), "");
}
