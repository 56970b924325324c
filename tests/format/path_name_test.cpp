#include "format/path_name.h"

#include <gtest/gtest.h>

TEST(PathName, ANameIsExactUnlessAPathWouldReadItAsAnother) {
    struct Case {
        const char* name;
        bool exact;
    } cases[] = {
        {"SKUpdate.ini", true},
        {"temp1.cab", true},
        {"noext", true},
        {".", true},
        {"..", true},
        {".hidden", true},
        {"a b.txt", true},
        {"caf\xe9.txt", true},     // a code page's byte is the listing's business
        {"SKUPDA~1.INI", true},    // a listed long name is its own
        {"..\\victim.txt", false}, // the folder above
        {"a/b", false},
        {"a:b", false}, // a stream of "a"
        {"*.txt", false},
        {"a?b", false},
        {"\"q\"", false},
        {"<a>", false},
        {"a|b", false},
        {"tab\there", false},
        {"\x1f", false},
        {"SKUpdate.ini.", false}, // opens "SKUpdate.ini"
        {"temp1.cab ", false},
        {"...", false},
        {" ", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsExactPathName(c.name), c.exact) << "\"" << c.name << "\"";
    }
}
