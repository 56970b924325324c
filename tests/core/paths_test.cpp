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

namespace {

// C:\Real\Sub\a.txt, and C:\Real\Linked: a link to C:\Other (which holds a.txt).
bool PlantLinkedFolder(const TestPrefix& prefix) {
    prefix.Write("drive_c/Real/Sub/a.txt", "a");
    prefix.Write("drive_c/Other/a.txt", "other");
    return symlink(prefix.Host("drive_c/Other").c_str(),
                   prefix.Host("drive_c/Real/Linked").c_str()) == 0;
}

} // namespace

TEST(Paths, ALinkAnywhereOnTheWayIsFound) {
    TestPrefix prefix;
    ASSERT_TRUE(PlantLinkedFolder(prefix));
    ASSERT_EQ(symlink(prefix.Host("drive_c/Other/a.txt").c_str(),
                      prefix.Host("drive_c/Real/b.txt").c_str()),
              0);
    struct Case {
        const char* path;
        bool crosses;
    } cases[] = {
        {"C:\\Real\\Sub\\a.txt", false},
        {"C:\\Real\\Sub", false},
        {"C:\\Real\\Missing\\a.txt", false},
        {"C:\\Real\\Linked", true},
        {"C:\\Real\\Linked\\a.txt", true},
        {"C:\\Real\\Linked\\Deeper\\x.txt", true},
        {"C:\\Real\\b.txt", true},
        {"C:\\", false},
        // Windows takes "/" for "\": a link named through one is on the way.
        {"C:\\Real/Linked/a.txt", true},
        {"C:/Real/Linked", true},
        {"C:\\Real\\Linked/", true},
        {"C:/Real/Sub/a.txt", false},
        {"C:/", false},
        // A trailing separator ends no further folder.
        {"C:\\Real\\Linked\\", true},
        {"C:\\Real\\Sub\\", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathCrossesLink(c.path), c.crosses) << c.path;
    }
}

// The copy's second line of defence: an entry whose name reaches a link
// through "/" ("Linked/a.txt") is refused as one through "\" is, and the file
// it acts on is named in the one form.
TEST(Paths, AnEntryReachingALinkThroughASlashIsRefused) {
    TestPrefix prefix;
    ASSERT_TRUE(PlantLinkedFolder(prefix));
    struct Case {
        const char* name;
        bool refuseLinks, taken;
        const char* target; // when taken
    } cases[] = {
        {"Linked/a.txt", true, false, nullptr},
        {"Linked\\a.txt", true, false, nullptr},
        {"Linked/a.txt", false, true, "C:\\Real\\Linked\\a.txt"},
        {"Sub/a.txt", true, true, "C:\\Real\\Sub\\a.txt"},
    };
    for (const Case& c : cases) {
        char target[64] = "";
        const char* why = "";
        EXPECT_EQ(EntryTarget("C:\\Real", c.name, c.refuseLinks, target, sizeof target, &why),
                  c.taken)
            << c.name;
        if (c.taken) {
            EXPECT_STREQ(target, c.target) << c.name;
        } else {
            EXPECT_STREQ(why, "a link on the way to the file") << c.name;
        }
    }
}
