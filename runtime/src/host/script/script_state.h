#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace recomp {

// The scripted run: the steps of RECOMP_SCRIPT (split at white space; empty when no script runs),
// the output folder of RECOMP_OUT ("." when unset), the stall watchdog, the question box's answer,
// and the instant of the last message check (nanoseconds on the monotonic clock). frame_intervals
// holds the paced frame times in milliseconds while steps remain, at most max_frame_intervals of
// them.
struct ScriptState {
    std::deque<std::string> steps;
    std::string out_folder = ".";
    bool watchdog_on = false;
    bool answer_yes = true; // how a scripted run answers the in-window question box
    bool stall_reported = false;
    uint64_t last_message_check_ns = 0;
    std::vector<float> frame_intervals;
};

inline constexpr std::size_t max_frame_intervals = 65536;

// A script's press, slide or line action, waiting on the newest open dialog for its loop.
struct DialogAction {
    enum Kind : uint32_t { press = 0, slide = 1, line = 2 };
    uint32_t kind = press;
    uint32_t control_id = 0;
    // Ignored by a press; a slide's signed 32-bit position; a line's unsigned number.
    uint64_t value = 0;
};

} // namespace recomp
