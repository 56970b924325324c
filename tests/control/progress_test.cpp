#include "control/progress.h"

#include <gtest/gtest.h>

#include "control/update_state.h"
#include "platform/host/host.h"
#include "platform/platform.h"

class ProgressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetUpdateState();
        HostCloseProgressDialog();
        snprintf(g_state.progressFormat, sizeof g_state.progressFormat, "File %%d of %%d");
    }
    void TearDown() override {
        HostCloseProgressDialog();
    }
};

TEST_F(ProgressTest, OpensWithTheTotalAsRangeAndATimer) {
    g_state.total = 125;
    uint32_t opened = OsTickCount();
    ProgressWindowOpen();
    ASSERT_NE(g_state.progressWindow, 0);
    HostDialogView view = HostProgressDialogView();
    EXPECT_EQ(view.high, 125);
    EXPECT_EQ(view.timerPeriod, 250u);
    EXPECT_EQ(view.status, "Starting update..."); // until the first refresh
    // Opening counts as a refresh: a tick within 500 ms of it changes nothing.
    ProgressOnTimer(g_state.progressWindow, opened + 500);
    EXPECT_EQ(HostProgressDialogView().count, "");
    ProgressOnTimer(g_state.progressWindow, OsTickCount() + 501);
    EXPECT_EQ(HostProgressDialogView().count, "File 0 of 125");
}

TEST_F(ProgressTest, SilentOpensNoWindow) {
    g_state.plan.silent = true;
    ProgressWindowOpen();
    EXPECT_EQ(g_state.progressWindow, 0);
    EXPECT_FALSE(HostProgressDialogView().exists);
}

TEST_F(ProgressTest, RefreshesOnlyMoreThan500MsAfterTheLastAndCapsTheCount) {
    g_state.total = 125;
    ProgressWindowOpen();
    OsWindow window = g_state.progressWindow;
    ProgressOnInit(window, 1000);
    g_state.total = 30; // the file list's total, the bar's range not set to it here
    g_state.entryNumber = 31;
    snprintf(g_state.statusText, sizeof g_state.statusText, "Updating Sketra...");

    ProgressOnTimer(window, 1250);
    ProgressOnTimer(window, 1500); // exactly 500 ms: not yet
    EXPECT_EQ(HostProgressDialogView().count, "");
    ProgressOnTimer(window, 1501);
    HostDialogView view = HostProgressDialogView();
    EXPECT_EQ(view.status, "Updating Sketra...");
    EXPECT_EQ(view.count, "File 30 of 30");
    EXPECT_EQ(view.position, 31);
    EXPECT_EQ(view.high, 125);

    g_state.entryNumber = 5;
    ProgressOnTimer(window, 1700); // two ticks within 500 ms change nothing
    ProgressOnTimer(window, 2000);
    EXPECT_EQ(HostProgressDialogView().count, "File 30 of 30");
    ProgressOnTimer(window, 2002);
    EXPECT_EQ(HostProgressDialogView().count, "File 5 of 30");
}

TEST_F(ProgressTest, TheRefreshRuleHoldsAcrossTheTickCountWrap) {
    ProgressWindowOpen();
    ProgressOnInit(g_state.progressWindow, 0xFFFFFF00u);
    g_state.total = 3;
    g_state.entryNumber = 1;
    ProgressOnTimer(g_state.progressWindow, 0x100); // 512 ms later, after the wrap
    EXPECT_EQ(HostProgressDialogView().count, "File 1 of 3");
}

// The bar's range follows the file list's total once it is read, so that the
// bar ends full with the last entry (31 entries, or 500).
TEST_F(ProgressTest, TheBarEndsFullWithTheLastEntry) {
    g_state.total = 125; // the unpacking's
    ProgressWindowOpen();
    ProgressOnInit(g_state.progressWindow, 1000);
    for (int total : {31, 500}) {
        g_state.total = static_cast<int16_t>(total);
        ProgressSetTotal(total);
        g_state.entryNumber = static_cast<int16_t>(total);
        ProgressOnTimer(g_state.progressWindow, OsTickCount() + 1000 * total);
        HostDialogView view = HostProgressDialogView();
        EXPECT_EQ(view.high, total);
        EXPECT_EQ(view.position, total);
    }
}
