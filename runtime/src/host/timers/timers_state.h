#pragma once

#include <cstdint>
#include <vector>

namespace recomp {

// Instants and durations of the timer region are nanoseconds on the monotonic clock of
// "host/timers/clock.h".
struct TimerEntry {
    uint64_t period_ns = 0;
    uint64_t due_ns = 0;
    uint32_t id = 0;
    uint32_t callback = 0;
    uint32_t user_data = 0;
    bool periodic = false;
};

// The multimedia-timer region of HostState (the field `timers`). Touched by the game thread only;
// the ticker thread works on the process-wide pending byte and deadline instead.
struct TimerState {
    std::vector<TimerEntry> timer_list;
    uint32_t next_timer_id = 0;
    bool timer_busy = false;
    bool ticker_started = false;
    bool pc_mode = false;
};

} // namespace recomp
