/*
 * Gives the time from a replaceable clock function, or from the system's monotonic clock while
 * none is installed.
 */
#include "host/timers/clock.h"

#include "sys/platform.h"

#include <atomic>

namespace recomp {

namespace {

std::atomic<MonotonicClock> installed_clock{nullptr};

} // namespace

uint64_t monotonic_now_ns() {
    // Loaded once, so that a change from another thread can't put null between the test and the
    // call.
    MonotonicClock clock = installed_clock.load(std::memory_order_relaxed);
    return clock ? clock() : sys::monotonic_ns();
}

void set_monotonic_clock(MonotonicClock clock) {
    installed_clock.store(clock);
}

} // namespace recomp
