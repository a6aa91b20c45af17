#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace recomp {

// A picture of the screen: 3 bytes R, G, B a pixel, rows top first, packed.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// The scripted run. Instants are nanoseconds on the HostState clock.
struct ScriptState {
    // The steps of RECOMP_SCRIPT still to run, front first; empty when no script runs.
    std::deque<std::string> steps;
    // RECOMP_OUT, or "." when it is unset or not valid text.
    std::string out_folder = ".";
    uint64_t next_step_at = 0;  // no step runs before it; moved by "wait"
    uint64_t last_check_at = 0; // the last message check; the stall watchdog reads it
    uint64_t fps_frames = 0;    // the frame total at the last "fps"
    uint64_t fps_at = 0;
    bool answer_yes = true; // what a question answers in a scripted run
    bool watchdog_on = false;
    bool watchdog_fired = false;
    // The paced frame times in milliseconds while steps remain, at most max_frame_intervals.
    std::vector<float> frame_intervals;
    std::map<std::string, Picture> named_shots;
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
