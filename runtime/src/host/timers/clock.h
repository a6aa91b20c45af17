#pragma once

#include <cstdint>

namespace recomp {

// The monotonic clock of the timers, the poll point and the ticker, in nanoseconds from an
// arbitrary epoch. Tests put in a clock of their own so that due times are exact; the one clock
// is process-wide because the ticker thread reads it too, so a replacement must be thread-safe.
using MonotonicClock = uint64_t (*)();

uint64_t monotonic_now_ns();

// nullptr puts back the system's clock.
void set_monotonic_clock(MonotonicClock clock);

} // namespace recomp
