#pragma once

#include <cstdint>
#include <functional>

namespace recomp::testing {

// How many times operator new ran while `body` ran. The test program replaces the global
// operator new to count.
uint64_t allocations_during(const std::function<void()>& body);

} // namespace recomp::testing
