/*
 * Reads the system clock and converts its time since the epoch to nanoseconds.
 */
#include "sys/wall_clock.h"

#include <chrono>

namespace recomp::sys {

std::int64_t wall_clock_ns() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
}

} // namespace recomp::sys
