#pragma once

// The mouse lines of the DOS window test release's report: "mouse {events} {buttons} {x} {y}",
// the events and buttons in hex.

#include <cstdio>
#include <optional>
#include <string>

namespace e2e {

struct MouseEvent {
    unsigned events = 0;
    unsigned buttons = 0;
    unsigned x = 0;
    unsigned y = 0;
};

inline std::optional<MouseEvent> mouse_event(const std::string& line) {
    MouseEvent event;
    if (std::sscanf(line.c_str(), "mouse %x %x %u %u", &event.events, &event.buttons, &event.x,
                    &event.y) != 4)
        return std::nullopt;
    return event;
}

} // namespace e2e
