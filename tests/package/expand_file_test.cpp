#include "package/expand_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/patch_bytes.h"
#include "tests/support/test_prefix.h"

namespace {

struct ExpandFileTest : ::testing::Test {
    TestPrefix prefix;
    Fingerprint written = AbsentFingerprint();
    bool Expand(const std::string& packed) {
        prefix.Write("drive_c/Work/temp2.cab", packed);
        return ExpandFile("C:\\Work\\temp2.cab", "C:\\App\\out.dll", &written);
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
        {"not compressed: copied as it is", "MZ plain bytes", "MZ plain bytes"},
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
    // A header that claims far more than its payload can make.
    EXPECT_FALSE(Expand(LiteralSzdd("abc", 0xFFFFFFFFu)));
    EXPECT_TRUE(prefix.Exists("drive_c/Work/temp2.cab"));
}

TEST_F(ExpandFileTest, MissingDestinationFolderOrSource) {
    prefix.Write("drive_c/Work/temp2.cab", LiteralSzdd("abc", 3));
    EXPECT_FALSE(ExpandFile("C:\\Work\\temp2.cab", "C:\\No Folder\\out.dll"));
    EXPECT_TRUE(prefix.Exists("drive_c/Work/temp2.cab"));

    EXPECT_FALSE(ExpandFile("C:\\Work\\missing.cab", "C:\\App\\new.dll"));
    EXPECT_TRUE(prefix.Exists("drive_c/App/new.dll")); // created empty, and it stays
    EXPECT_EQ(prefix.Read("drive_c/App/new.dll"), "");
}
