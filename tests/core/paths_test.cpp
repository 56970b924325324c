#include "core/paths.h"

#include <gtest/gtest.h>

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
