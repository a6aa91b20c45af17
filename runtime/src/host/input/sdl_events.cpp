/*
 * Translates SDL events into guest input. handle_sdl_event picks the handler by event type; keys
 * first update the Alt tracking, then pass the hotkeys, and only what those leave reaches
 * DirectInput and the queues. Mouse motion moves the shared cursor position, which button messages
 * then carry, and a press makes motion wait until it counts as a drag. In pc_mode the window
 * messages are withheld and key scan codes are queued instead.
 */
#include "host/input/sdl_events.h"

#include "cpu/context.h"
#include "host/dinput/dinput.h"
#include "host/hotkeys/hotkeys.h"
#include "host/input/gamepad.h"
#include "host/input/keys.h"
#include "host/mod/host_state.h"
#include "host/pc/pc.h"
#include "host/user32/window.h"
#include "sys/platform.h"

#include <algorithm>
#include <cmath>

namespace recomp {

namespace {

constexpr uint32_t mk_lbutton = 1;
constexpr uint32_t mk_rbutton = 2;
constexpr float drag_threshold = 4.0f;

void send(HostState& host, uint32_t message, uint32_t wparam, uint32_t lparam,
          KeyHolder holder = holder_message) {
    dinput_key_state_update(host, message, wparam, holder);
    if (!host.timers.pc_mode)
        queue_message(host, message, wparam, lparam);
}

// WM_CHAR and WM_MOUSEMOVE leave DirectInput's state as it is; they only queue.
void queue_unless_pc_mode(HostState& host, uint32_t message, uint32_t wparam, uint32_t lparam) {
    if (!host.timers.pc_mode)
        queue_message(host, message, wparam, lparam);
}

uint32_t cursor_lparam(const HostState& host) {
    return (uint32_t(host.cursor_pos.y) << 16) | uint32_t(host.cursor_pos.x);
}

float finite_or_zero(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

bool makes_char(uint32_t key) {
    return (key >= 32 && key <= 126) || key == 8 || key == 9 || key == 13 || key == 27;
}

// True when the key is a hotkey, which the game never sees. A repeated press toggles nothing.
bool run_hotkeys(HostState& host, uint32_t key, bool down, bool repeat) {
    // 0 marks an unbound action, so a key event without a keycode would otherwise match it.
    if (key == 0)
        return false;
    HotkeyBindings bindings = hotkey_bindings();
    VideoState* video = host.video.get();
    // Releases, repeats and presses without video change nothing but still return true below, so
    // the game doesn't see half of a hotkey press.
    bool toggles = down && !repeat && video != nullptr;
    if (key == bindings[hotkey_stats]) {
        if (toggles)
            video->stats_visible = !video->stats_visible;
        return true;
    }
    if (key == bindings[hotkey_fullscreen]) {
        if (toggles) {
            video->fullscreen = !video->fullscreen;
            video->sdl.SDL_SetWindowFullscreen(video->window, video->fullscreen);
        }
        return true;
    }
    return false;
}

void handle_key(CpuContext& context, const SDL_KeyboardEvent& event, bool down) {
    HostState& host = *context.host;
    InputState& input = host.input;
    uint32_t key = event.key;
    if (key == SDLK_LALT || key == SDLK_RALT) {
        if (!down) {
            // Alt asks for the menu on release, and only if nothing else was pressed meanwhile.
            // This runs before the hotkeys, so that pressing a hotkey while Alt is down also
            // disarms it.
            if (input.alt_armed)
                host.menu_requested = true;
            input.alt_armed = false;
        } else if (!event.repeat) {
            input.alt_armed = true;
        }
    } else if (down) {
        input.alt_armed = false;
    }

    if (run_hotkeys(host, key, down, event.repeat))
        return;

    // Both paths of one physical key hold their slots as that key.
    KeyHolder holder = std::min<uint32_t>(event.scancode, 0xFFFF);
    if (auto code = scancode_to_dik(event.scancode)) {
        dinput_scancode_update(host, *code, down, holder);
        // Repeats are kept out of the scan code queue, though they still update DirectInput's
        // state.
        if (host.timers.pc_mode && !event.repeat)
            queue_scan_code(context, *code, down);
    }

    auto vk = keycode_to_vk(key);
    // A key without a virtual key may already have reached DirectInput by its scancode, but it
    // sends no message.
    if (!vk)
        return;
    if (!down) {
        send(host, wm_keyup, *vk, 0, holder);
        return;
    }
    send(host, wm_keydown, *vk, 0, holder);
    if (makes_char(key))
        queue_unless_pc_mode(host, wm_char, key, 0);
}

void turn_relative_mode_on(VideoState& video) {
    if (video.relative_mouse)
        return;
    video.relative_mouse = true;
    // A fraction left from earlier motion would otherwise shift the first step.
    video.motion_remainder = {0.0f, 0.0f};
    video.sdl.SDL_SetWindowRelativeMouseMode(video.window, true);
}

void handle_motion(CpuContext& context, const SDL_MouseMotionEvent& event) {
    HostState& host = *context.host;
    VideoState* video = host.video.get();
    if (!video)
        return;
    turn_relative_mode_on(*video);
    float dx = finite_or_zero(event.xrel);
    float dy = finite_or_zero(event.yrel);
    // After a press, motion only adds up until one axis reaches 4 pixels, so a small shake doesn't
    // move the cursor during a click. Then the whole sum is applied: with no earlier fraction,
    // three moves of 1.5 give 4.5, which moves 4 pixels and carries 0.5.
    if (video->drag_pending) {
        video->drag_motion[0] = finite_or_zero(video->drag_motion[0] + dx);
        video->drag_motion[1] = finite_or_zero(video->drag_motion[1] + dy);
        if (std::max(std::fabs(video->drag_motion[0]), std::fabs(video->drag_motion[1])) <
            drag_threshold)
            return;
        video->drag_pending = false;
        dx = video->drag_motion[0];
        dy = video->drag_motion[1];
    }
    float tx = video->motion_remainder[0] + dx;
    float ty = video->motion_remainder[1] + dy;
    // Truncation goes towards zero, so the carried fraction keeps the sign of the motion: -2.6
    // moves -2 and leaves -0.6.
    float step_x = finite_or_zero(std::trunc(tx));
    float step_y = finite_or_zero(std::trunc(ty));
    video->motion_remainder = {finite_or_zero(tx - step_x), finite_or_zero(ty - step_y)};
    // Clamped while still a float, so that no motion is too large to convert.
    float x = std::clamp(float(host.cursor_pos.x) + step_x, 0.0f, 639.0f);
    float y = std::clamp(float(host.cursor_pos.y) + step_y, 0.0f, 479.0f);
    host.cursor_pos = {int32_t(x), int32_t(y)};
    queue_unless_pc_mode(host, wm_mousemove, 0, cursor_lparam(host));
}

void handle_button(CpuContext& context, const SDL_MouseButtonEvent& event, bool down) {
    HostState& host = *context.host;
    if (down)
        host.input.alt_armed = false;
    // Bits here follow SDL's button number, so left is bit 1 and right is bit 3, unlike the MK_
    // masks. The remainder by 32 keeps the shift in range.
    uint32_t bit = 1u << (event.button % 32);
    if (VideoState* video = host.video.get()) {
        if (down)
            video->held_buttons |= bit;
        else
            video->held_buttons &= ~bit;
        // A release ends the wait as well, and motion still below the threshold is dropped.
        video->drag_pending = down;
        video->drag_motion = {0.0f, 0.0f};
    }
    uint32_t lparam = cursor_lparam(host);
    // Other buttons count as held but send no message.
    if (event.button == 1)
        send(host, down ? wm_lbuttondown : wm_lbuttonup, down ? mk_lbutton : 0, lparam,
             holder_mouse);
    else if (event.button == 3)
        send(host, down ? wm_rbuttondown : wm_rbuttonup, down ? mk_rbutton : 0, lparam,
             holder_mouse);
}

} // namespace

void handle_sdl_event(CpuContext& context, const SDL_Event& event) {
    HostState& host = *context.host;
    switch (event.type) {
    case SDL_EVENT_QUIT:
        sys::exit_process(0);
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
        handle_key(context, event.key, event.type == SDL_EVENT_KEY_DOWN);
        return;
    case SDL_EVENT_MOUSE_MOTION:
        handle_motion(context, event.motion);
        return;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        handle_button(context, event.button, event.type == SDL_EVENT_MOUSE_BUTTON_DOWN);
        return;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        // A raw trigger value of 16384 becomes just over 0.5, the point at which gamepad_axis
        // counts a press.
        gamepad_axis(context, event.gaxis.axis, float(event.gaxis.value) / 32767.0f);
        return;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        gamepad_button(context, event.gbutton.button, event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN);
        return;
    case SDL_EVENT_GAMEPAD_ADDED:
        // SDL reports axes and buttons only for gamepads that have been opened.
        if (host.video)
            host.video->sdl.SDL_OpenGamepad(event.gdevice.which);
        return;
    case SDL_EVENT_GAMEPAD_REMOVED:
        gamepad_removed(context);
        return;
    default:
        return;
    }
}

} // namespace recomp
