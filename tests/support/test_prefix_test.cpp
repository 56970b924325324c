#include "tests/support/test_prefix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string PrefixNow() {
    const char* value = getenv("SKUPDATE_PREFIX");
    return value ? value : "(unset)";
}

} // namespace

// A prefix names itself while it lives and then gives back what was named
// before: nothing, a prefix the run was given, or an enclosing prefix.
TEST(TestPrefix, GivesBackThePrefixNamedBefore) {
    const char* given = getenv("SKUPDATE_PREFIX");
    std::string saved = given ? given : "";
    for (const char* before : {static_cast<const char*>(nullptr), "/given/by/the/run"}) {
        if (before) {
            setenv("SKUPDATE_PREFIX", before, 1);
        } else {
            unsetenv("SKUPDATE_PREFIX");
        }
        {
            TestPrefix outer;
            EXPECT_EQ(PrefixNow(), outer.Root());
            {
                TestPrefix inner;
                EXPECT_EQ(PrefixNow(), inner.Root());
            }
            EXPECT_EQ(PrefixNow(), outer.Root());
        }
        EXPECT_EQ(PrefixNow(), before ? before : "(unset)");
    }
    if (given) {
        setenv("SKUPDATE_PREFIX", saved.c_str(), 1);
    } else {
        unsetenv("SKUPDATE_PREFIX");
    }
}
