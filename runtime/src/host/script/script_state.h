#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace recomp {

// The scripted run: the steps of RECOMP_SCRIPT (split at white space; empty when no script runs),
// the output folder of RECOMP_OUT ("." when unset), the stall watchdog, and the instant of the
// last message check (nanoseconds on the monotonic clock).
struct ScriptState {
    std::deque<std::string> steps;
    std::string out_folder = ".";
    bool watchdog_on = false;
    bool stall_reported = false;
    uint64_t last_message_check_ns = 0;
};

} // namespace recomp
