#pragma once

#include <cstdint>
#include <deque>

namespace recomp {

// The PC devices: the keyboard scan-code queue, the timer chip and the device clocks
// (nanoseconds on the monotonic clock, both taken when the HostState is built).
struct PcState {
    std::deque<uint8_t> scan_codes;
    uint32_t timer_reload = 0x10000;
    uint64_t timer_instant_ns = 0;
    uint64_t retrace_instant_ns = 0;
};

} // namespace recomp
