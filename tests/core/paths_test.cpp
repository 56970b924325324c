#include "core/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/test_prefix.h"

TEST(Paths, JoinsPartsAndRefusesWhatDoesNotFit) {
    char path[12];
    EXPECT_TRUE(JoinPath(path, sizeof path, "C:\\a", "\\", "b.txt"));
    EXPECT_STREQ(path, "C:\\a\\b.txt");
    EXPECT_TRUE(JoinPath(path, sizeof path, "C:\\a\\bc.tx", "t"));
    EXPECT_STREQ(path, "C:\\a\\bc.txt") << "exactly the room, with its terminator";
    EXPECT_FALSE(JoinPath(path, sizeof path, "C:\\a\\bc.txt", "x"));
    EXPECT_STREQ(path, "") << "a cut path names another file: nothing is left";
}

TEST(Paths, PutsOneBackslashBetweenFolderAndName) {
    char path[32];
    ASSERT_TRUE(PathInFolder(path, sizeof path, "C:\\Sketra", "a.txt"));
    EXPECT_STREQ(path, "C:\\Sketra\\a.txt");
    ASSERT_TRUE(PathInFolder(path, sizeof path, "C:\\Sketra\\", "a.txt"));
    EXPECT_STREQ(path, "C:\\Sketra\\a.txt");
    ASSERT_TRUE(PathInFolder(path, sizeof path, "C:", "a.txt"));
    EXPECT_STREQ(path, "C:\\a.txt");
}

TEST(Paths, ALinkAnywhereOnTheWayIsFound) {
    TestPrefix prefix;
    prefix.Write("drive_c/Real/Sub/a.txt", "a");
    prefix.Write("drive_c/Other/a.txt", "other");
    ASSERT_EQ(
        symlink(prefix.Host("drive_c/Other").c_str(), prefix.Host("drive_c/Real/Linked").c_str()),
        0);
    ASSERT_EQ(symlink(prefix.Host("drive_c/Other/a.txt").c_str(),
                      prefix.Host("drive_c/Real/b.txt").c_str()),
              0);
    struct Case {
        const char* path;
        bool crosses;
    } cases[] = {
        {"C:\\Real\\Sub\\a.txt", false},     {"C:\\Real\\Sub", false},
        {"C:\\Real\\Missing\\a.txt", false}, {"C:\\Real\\Linked", true},
        {"C:\\Real\\Linked\\a.txt", true},   {"C:\\Real\\Linked\\Deeper\\x.txt", true},
        {"C:\\Real\\b.txt", true},           {"C:\\", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathCrossesLink(c.path), c.crosses) << c.path;
    }
}
