#pragma once

#include "runtime/host/user32/window_fixture.h"

#include "host/video/video_state.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace recomp::testing {

// The SDL functions the input handling calls on the video state, recorded in `events`.
inline bool record_relative_mode(SDL_Window* window, bool enabled) {
    events.push_back(fmt::format("relative {} {}", fmt::ptr(window), enabled));
    return true;
}
inline bool record_fullscreen(SDL_Window* window, bool fullscreen) {
    events.push_back(fmt::format("fullscreen {} {}", fmt::ptr(window), fullscreen));
    return true;
}
inline SDL_Gamepad* record_open_gamepad(SDL_JoystickID id) {
    events.push_back(fmt::format("open gamepad {}", id));
    return nullptr;
}

inline SDL_Window* const fake_window = reinterpret_cast<SDL_Window*>(0x1000);

// The window tests' machine with, on request, a video state whose SDL functions record.
class InputTest : public WindowTest {
protected:
    VideoState& open_fake_video() {
        host->video = std::make_unique<VideoState>();
        host->video->window = fake_window;
        host->video->sdl.SDL_SetWindowRelativeMouseMode = record_relative_mode;
        host->video->sdl.SDL_SetWindowFullscreen = record_fullscreen;
        host->video->sdl.SDL_OpenGamepad = record_open_gamepad;
        events.clear();
        return *host->video;
    }

    // The messages queued since the last call, as "message wparam lparam".
    std::vector<std::string> take_messages() {
        std::vector<std::string> out;
        for (const GuestMessage& m : host->message_queue)
            out.push_back(fmt::format("{} {} {:#x}", m.message, m.wparam, m.lparam));
        host->message_queue.clear();
        return out;
    }

    uint8_t key_state(uint32_t slot) { return host->dinput.key_states.at(slot); }

    static std::string relative_on() {
        return fmt::format("relative {} true", fmt::ptr(fake_window));
    }
};

} // namespace recomp::testing
