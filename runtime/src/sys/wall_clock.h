#pragma once

#include <cstdint>

namespace recomp::sys {

// Nanoseconds since 1970-01-01 00:00 UTC on the host's wall clock; negative before 1970.
std::int64_t wall_clock_ns();

} // namespace recomp::sys
