/*
 * Runs make on worker threads and take on the calling thread. Both sides share one mutex and one
 * condition variable guarding the per-index ready flags and saved exceptions. next is the next
 * index to hand out and taken the count already taken. A worker waits while next has reached taken
 * + jobs, so it stays at most jobs indices ahead of the taker. Every change under the lock is
 * followed by notify_all, since workers and taker wait on the same variable for different
 * conditions.
 */
#include "tools/skpack/run_in_order.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

void RunInOrder(size_t count, unsigned jobs, const std::function<void(size_t)>& make,
                const std::function<void(size_t)>& take) {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<char> ready(count, 0);
    std::vector<std::exception_ptr> errors(count);
    size_t next = 0, taken = 0;
    bool stop = false;
    auto work = [&]() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            // Workers also wake on stop, set by finish, so none waits forever once the taker
            // leaves early.
            changed.wait(held, [&] { return stop || next >= count || next < taken + jobs; });
            if (stop || next >= count) {
                return;
            }
            size_t index = next++;
            // make runs without the lock so that several indices are made at once.
            held.unlock();
            std::exception_ptr error;
            try {
                make(index);
            } catch (...) {
                error = std::current_exception();
            }
            held.lock();
            errors[index] = error;
            ready[index] = 1;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < std::min<size_t>(jobs, count); ++i) {
        threads.emplace_back(work);
    }
    auto finish = [&]() {
        {
            std::lock_guard<std::mutex> held(lock);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
    };
    try {
        for (size_t index = 0; index < count; ++index) {
            std::exception_ptr error;
            {
                std::unique_lock<std::mutex> held(lock);
                // Waits for this exact index, whatever order the workers finish in; later indices
                // may already be ready.
                changed.wait(held, [&] { return ready[index] != 0; });
                error = errors[index];
            }
            if (error) {
                // The lowest failing index's exception is rethrown, and the catch below stops and
                // joins the workers before it propagates.
                std::rethrow_exception(error);
            }
            take(index);
            {
                std::lock_guard<std::mutex> held(lock);
                // Raising taken frees one slot; the notify after the lock is dropped wakes a
                // waiting worker.
                taken = index + 1;
            }
            changed.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}
