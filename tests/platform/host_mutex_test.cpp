// Named mutexes on the host: exclusive across processes, and abandoned when
// their owner dies (counted per owning thread: platform_contract_test.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/platform.h"
#include "tests/support/test_prefix.h"

// Declared here so posix_spawn can hand the helper this process's environment unchanged.
extern char** environ;

namespace {

// Starts hold_mutex for name and waits until it owns the mutex.
pid_t StartHolder(const TestPrefix& prefix, const std::string& name) {
    std::string program = std::string(SKUPDATE_BIN_DIR) + "/hold_mutex";
    std::string ready = prefix.Host("ready"), release = prefix.Host("release");
    // The helper gets the mutex name and two file paths; the tests use "ready" to learn it owns
    // the mutex and write "release" to make it let go.
    char* argv[] = {program.data(), const_cast<char*>(name.c_str()), ready.data(), release.data(),
                    nullptr};
    pid_t pid = 0;
    // A nonzero return means no child was started; -1 then fails the callers' ASSERT_GT.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return -1;
    }
    // Polling for "ready" makes the caller proceed only once the other process holds the mutex, so
    // the local waiter cannot take it first.
    while (!prefix.Exists("ready")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pid;
}

} // namespace

TEST(HostMutex, ExcludesOtherProcessesUntilReleased) {
    TestPrefix prefix;
    pid_t holder = StartHolder(prefix, "Sketra8PatchableRunning");
    ASSERT_GT(holder, 0);
    std::atomic<bool> acquired{false};
    // 0xFFFF remains if the waiter thread never stores a wait result.
    std::atomic<uint32_t> result{0xFFFF};
    std::thread waiter([&] {
        OsMutex mutex = OsMutexCreate("Sketra8PatchableRunning");
        result = OsMutexWait(mutex);
        acquired = true;
        OsMutexRelease(mutex);
    });
    // 200 ms lets the waiter block; acquired still false shows the other process excludes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(acquired);
    prefix.Write("release", "");
    waiter.join();
    int status = 0;
    // Reaps the helper, which exits after releasing.
    waitpid(holder, &status, 0);
    EXPECT_TRUE(acquired);
    EXPECT_EQ(result, kOsWaitAcquired);
}

TEST(HostMutex, AnOwnerThatDiesLeavesItAbandoned) {
    TestPrefix prefix;
    pid_t holder = StartHolder(prefix, "Dies");
    ASSERT_GT(holder, 0);
    // SIGKILL gives the helper no chance to release, and waitpid makes sure it is gone before the
    // wait.
    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    OsMutex mutex = OsMutexCreate("Dies");
    // The wait still hands over ownership after reporting abandonment, which is why the release
    // that follows succeeds.
    EXPECT_EQ(OsMutexWait(mutex), kOsWaitAbandoned);
    EXPECT_TRUE(OsMutexRelease(mutex));
}
