#pragma once

#include <cstddef>

namespace recomp::testing {

// The largest single operator new request since the last reset, for tests that a guest count
// never sizes a host buffer.
void reset_largest_allocation();
std::size_t largest_allocation();

} // namespace recomp::testing
