// The main thread's wait for the worker, on both backends (the Windows build
// runs this file under Wine, where a message loop with no window to wake it
// waits for good).
#include "control/run_steps.h"

#include <gtest/gtest.h>

#include "control/update_state.h"
#include "platform/platform.h"

namespace {

uint32_t FinishSoon(void*) {
    OsSleep(100);
    g_state.doneFlag = kDoneFlagFinished;
    return 0;
}

} // namespace

TEST(WaitForWorker, EndsWhenTheProgressWindowCouldNotBeMade) {
    ResetUpdateState();
    g_state.plan.silent = false;
    g_state.progressWindow = 0; // what a failed creation leaves
    ASSERT_TRUE(OsStartThread(FinishSoon, nullptr));
    WaitForWorker();
    EXPECT_EQ(g_state.doneFlag, kDoneFlagFinished);
}
