#include "core/messages.h"

#include <gtest/gtest.h>

#include "platform/host/host.h"
#include "tests/support/test_prefix.h"

// A box's icon says what it tells: a failure the error icon, whatever its
// caption; an end short of what was asked a warning; a question the question
// mark; the rest information.
TEST(Messages, EachBoxShowsTheIconOfWhatItTells) {
    TestPrefix prefix;
    struct Case {
        const char* what;
        int (*show)();
        OsBoxIcon icon;
    } cases[] = {
        {"the start-up's error caption",
         [] { return ShowCaptionedMessage(kStringCannotBeUpdated, kStringErrorCaption); },
         kOsIconError},
        {"a failure under the updater's caption",
         [] { return ShowNameMessage(kStringFileHeld, "C:\\Sketra\\Core.dll"); }, kOsIconError},
        {"a work folder not prepared",
         [] { return ShowNamesMessage(kStringCannotPrepareWhy, "C:\\Temp\\", "full"); },
         kOsIconError},
        {"another update in progress",
         [] { return ShowStringMessage(kStringAnotherUpdate, kOsBoxOk); }, kOsIconWarning},
        {"a question", [] { return ShowStringMessage(kStringAskBackup, kOsBoxYesNo); },
         kOsIconQuestion},
        {"up to date", [] { return ShowStringMessage(kStringUpToDate, kOsBoxOk); },
         kOsIconInformation},
    };
    setenv("SKUPDATE_ANSWERS", "no", 1);
    for (const Case& c : cases) {
        c.show();
        EXPECT_EQ(HostLastBoxIcon(), c.icon) << c.what;
    }
    unsetenv("SKUPDATE_ANSWERS");
}
