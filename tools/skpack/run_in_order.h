// Work on several cores whose results are taken in order.
#pragma once

#include <cstddef>
#include <functional>

// Calls make(i) for every i from 0 to count - 1 on up to jobs threads, and
// take(i) on the calling thread in the order of i, each after its make(i) has
// returned. At most jobs indices are being made or wait to be taken at any
// time, so memory follows the jobs largest results rather than all of them,
// and the order of the output never depends on which thread finished first.
// An exception from make(i) is thrown in place of take(i), once every thread
// has stopped.
void RunInOrder(size_t count, unsigned jobs, const std::function<void(size_t)>& make,
                const std::function<void(size_t)>& take);
