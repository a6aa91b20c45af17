/*
 * Sorts the input events that arrive while an in-window interface holds the window, and gives the
 * game back what belongs to it. A press the interface sees is recorded in the DialogUiState, and
 * the matching release clears that record. A release with no record is deferred, because the game
 * may have seen its press. When the interface closes, finish_interface replays the deferred events
 * and the last axis motions through handle_sdl_event.
 */
#include "host/video/modal_input.h"

#include "cpu/context.h"
#include "host/hotkeys/hotkeys.h"
#include "host/input/sdl_events.h"
#include "host/mod/host_state.h"
#include "host/video/controls.h"
#include "sys/platform.h"

#include <algorithm>
#include <cstring>

namespace recomp {

namespace {

using RawEvent = std::array<uint8_t, 128>;

// Events are stored as their raw 128 bytes, the full size of SDL's event union, so sdl_event can
// restore one of any type unchanged.
RawEvent raw_event(const SDL_Event& event) {
    RawEvent raw;
    std::memcpy(raw.data(), &event, raw.size());
    return raw;
}

SDL_Event sdl_event(const RawEvent& raw) {
    SDL_Event event;
    std::memcpy(&event, raw.data(), raw.size());
    return event;
}

// Shifting a 32-bit value by 32 or more is undefined, so such buttons get no bit. Button 3 gives
// 8.
std::optional<uint32_t> button_bit(uint8_t button) {
    if (button >= 32)
        return std::nullopt;
    return uint32_t{1} << button;
}

bool release_bit(DialogUiState& state, uint32_t& mask, uint8_t button, const SDL_Event& event) {
    auto bit = button_bit(button);
    if (!bit || (mask & *bit) == 0) {
        defer_event(state, event);
        return false;
    }
    mask &= ~*bit;
    return true;
}

} // namespace

bool is_confirm_key(uint32_t key) {
    return key == SDLK_RETURN || key == SDLK_SPACE || key == SDLK_KP_ENTER;
}

bool is_pad_back(uint8_t button) {
    return button == pad_east || button == pad_start;
}

void show_interface_cursor(VideoState& video) {
    video.sdl.SDL_SetWindowRelativeMouseMode(video.window, false);
    video.sdl.SDL_ShowCursor();
    video.relative_mouse = false;
}

// Key 0 is SDL's unknown key. It is turned away first so that it cannot match a binding that holds
// 0.
bool is_hotkey_key(uint32_t key) {
    if (key == 0)
        return false;
    HotkeyBindings bindings = hotkey_bindings();
    return std::find(bindings.begin(), bindings.end(), key) != bindings.end();
}

// The game's input looks for the video state in host.video, so ownership moves there for the call
// and back afterwards. If handling the event closes the window, the caller's pointer comes back
// null and must not be used.
bool hand_to_game(CpuContext& context, std::unique_ptr<VideoState>& video, const SDL_Event& event) {
    HostState& host = *context.host;
    host.video = std::move(video);
    handle_sdl_event(context, event);
    video = std::move(host.video);
    return video != nullptr;
}

// A key is listed once however often its press repeats, so a single release clears it.
void hold_key(DialogUiState& state, uint32_t key) {
    auto code = static_cast<int32_t>(key);
    if (std::find(state.held_keys.begin(), state.held_keys.end(), code) == state.held_keys.end())
        state.held_keys.push_back(code);
}

void hold_mouse_button(DialogUiState& state, uint8_t button) {
    if (auto bit = button_bit(button))
        state.held_mouse_buttons |= *bit;
}

void hold_pad_button(DialogUiState& state, uint8_t button) {
    if (auto bit = button_bit(button))
        state.held_pad_buttons |= *bit;
}

bool release_key(DialogUiState& state, const SDL_Event& event) {
    auto code = static_cast<int32_t>(event.key.key);
    auto found = std::find(state.held_keys.begin(), state.held_keys.end(), code);
    if (found == state.held_keys.end()) {
        defer_event(state, event);
        return false;
    }
    *found = state.held_keys.back();
    // The last entry has filled the gap, so the order of held keys is not kept.
    state.held_keys.pop_back();
    return true;
}

bool release_mouse_button(DialogUiState& state, const SDL_Event& event) {
    return release_bit(state, state.held_mouse_buttons, event.button.button, event);
}

bool release_pad_button(DialogUiState& state, const SDL_Event& event) {
    return release_bit(state, state.held_pad_buttons, event.gbutton.button, event);
}

void defer_event(DialogUiState& state, const SDL_Event& event) {
    state.deferred.push_back(raw_event(event));
}

void remember_axis_motion(DialogUiState& state, const SDL_Event& event) {
    uint8_t axis = event.gaxis.axis;
    if (axis < state.axis_motion.size())
        state.axis_motion[axis] = raw_event(event);
}

bool handle_shared_event(VideoState& video, DialogUiState& state, const SDL_Event& event) {
    switch (event.type) {
    // There is no return here: control must not come back from exit_process, or the quit would
    // fall through to opening a gamepad.
    case SDL_EVENT_QUIT:
        sys::exit_process(0);
    case SDL_EVENT_GAMEPAD_ADDED:
        video.sdl.SDL_OpenGamepad(event.gdevice.which);
        return true;
    case SDL_EVENT_GAMEPAD_REMOVED:
        defer_event(state, event);
        return true;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        remember_axis_motion(state, event);
        return true;
    default:
        return false;
    }
}

void finish_interface(CpuContext& context, DialogUiState& state) {
    HostState& host = *context.host;
    if (host.video) {
        host.video->sdl.SDL_HideCursor();
        reset_presentation(*host.video);
    }
    // Both records are emptied before the replay, so events deferred while the game handles these
    // are kept apart from the lists being walked.
    auto deferred = std::move(state.deferred);
    state.deferred.clear();
    auto axes = std::move(state.axis_motion);
    state.axis_motion = {};
    for (const RawEvent& raw : deferred)
        handle_sdl_event(context, sdl_event(raw));
    for (const auto& raw : axes) {
        if (raw)
            handle_sdl_event(context, sdl_event(*raw));
    }
}

} // namespace recomp
