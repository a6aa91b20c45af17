/*
 * Turns gamepad axes and buttons into mouse and keyboard input for the guest. gamepad_axis and
 * gamepad_button act as events arrive: triggers and face buttons become mouse buttons, Start and
 * the D-pad become keys, and these changes go out through send. Stick positions are only stored,
 * and gamepad_cursor later turns them into cursor movement by elapsed time. The held buttons and
 * keys are recorded in InputState so that gamepad_removed can release exactly those.
 */
#include "host/input/gamepad.h"

#include "cpu/context.h"
#include "host/dinput/dinput.h"
#include "host/mod/host_state.h"
#include "host/user32/window.h"

#include <algorithm>
#include <cmath>

namespace recomp {

namespace {

constexpr uint32_t mk_lbutton = 1;
constexpr uint32_t mk_rbutton = 2;

constexpr uint32_t axis_left_trigger = 4;
constexpr uint32_t axis_right_trigger = 5;
constexpr float trigger_press = 0.5f;
constexpr float trigger_release = 0.3f;

constexpr uint32_t button_south = 0;
constexpr uint32_t button_east = 1;
constexpr uint32_t button_back = 4;
constexpr uint32_t button_start = 6;
constexpr uint32_t button_right_shoulder = 10;
constexpr uint32_t button_dpad_up = 11;
constexpr uint32_t button_dpad_right = 14;

constexpr float dead_zone = 0.18f;
constexpr float left_stick_speed = 420.0f; // pixels per second at full deflection
constexpr float right_stick_speed = 90.0f;
constexpr double longest_step_seconds = 0.1;

uint32_t cursor_lparam(const HostState& host) {
    // Packed as Windows mouse messages have it, with y in the high 16 bits and x in the low.
    return (uint32_t(host.cursor_pos.y) << 16) | uint32_t(host.cursor_pos.x);
}

void send(HostState& host, uint32_t message, uint32_t wparam, uint32_t lparam) {
    dinput_key_state_update(host, message, wparam, holder_gamepad);
    if (!host.timers.pc_mode)
        queue_message(host, message, wparam, lparam);
}

// The virtual key of Start and the D-pad; 0 for the other buttons.
uint32_t button_key(uint32_t button) {
    switch (button) {
    case button_start:
        return 27;
    case button_dpad_up:
        return 38;
    case 12:
        return 40;
    case 13:
        return 37;
    case button_dpad_right:
        return 39;
    default:
        return 0;
    }
}

void set_mouse_button(HostState& host, uint32_t bit, bool down) {
    InputState& input = host.input;
    if (down)
        input.gamepad_buttons |= bit;
    else
        input.gamepad_buttons &= ~bit;
    // The mask is already updated here, so the message's wparam shows the buttons held after the
    // change.
    uint32_t message = bit == mk_lbutton ? (down ? wm_lbuttondown : wm_lbuttonup)
                                         : (down ? wm_rbuttondown : wm_rbuttonup);
    send(host, message, input.gamepad_buttons, cursor_lparam(host));
}

float response(float value) {
    // Rescales what lies beyond the dead zone to 0 to 1 and squares it for finer control near the
    // centre: 0.59 gives (0.59 - 0.18) / 0.82 = 0.5, then 0.25, or 105 pixels per second on the
    // left stick.
    float m = std::clamp((std::fabs(value) - dead_zone) / (1.0f - dead_zone), 0.0f, 1.0f);
    return std::copysign(m * m, value);
}

} // namespace

void gamepad_axis(CpuContext& context, uint32_t axis, float value) {
    HostState& host = *context.host;
    InputState& input = host.input;
    if (axis < input.gamepad_axes.size()) {
        input.gamepad_axes[axis] = value;
        return;
    }
    if (axis != axis_left_trigger && axis != axis_right_trigger)
        return;
    std::size_t trigger = axis - axis_left_trigger;
    bool was_down = input.trigger_down[trigger];
    bool now_down = was_down ? !(value < trigger_release) : value >= trigger_press;
    if (now_down == was_down)
        return;
    input.trigger_down[trigger] = now_down;
    set_mouse_button(host, axis == axis_left_trigger ? mk_rbutton : mk_lbutton, now_down);
}

void gamepad_button(CpuContext& context, uint32_t button, bool down) {
    HostState& host = *context.host;
    InputState& input = host.input;
    switch (button) {
    case button_south:
        set_mouse_button(host, mk_lbutton, down);
        return;
    case button_east:
        set_mouse_button(host, mk_rbutton, down);
        return;
    case button_back:
        if (!down)
            host.menu_requested = true;
        return;
    case button_right_shoulder:
        if (down && host.video)
            host.video->stats_visible = !host.video->stats_visible;
        return;
    default:
        break;
    }
    uint32_t key = button_key(button);
    if (key == 0)
        return;
    // The shift stays in range because button_key returns 0 for buttons above 14.
    if (down)
        input.gamepad_keys_held |= 1u << button;
    else
        input.gamepad_keys_held &= ~(1u << button);
    send(host, down ? wm_keydown : wm_keyup, key, 0);
}

void gamepad_removed(CpuContext& context) {
    HostState& host = *context.host;
    InputState& input = host.input;
    input.gamepad_axes = {};
    input.trigger_down = {false, false};
    for (uint32_t bit : {mk_lbutton, mk_rbutton}) {
        if (input.gamepad_buttons & bit)
            set_mouse_button(host, bit, false);
    }
    // Replaying the release through gamepad_button sends the key-up and clears the bit. Only Start
    // and D-pad bits can be set, so no menu or overlay action is triggered.
    for (uint32_t button = 0; button < 32; ++button) {
        if (input.gamepad_keys_held & (1u << button))
            gamepad_button(context, button, false);
    }
}

void gamepad_cursor(CpuContext& context) {
    HostState& host = *context.host;
    InputState& input = host.input;
    uint64_t now = host.clock.now_ns();
    uint64_t last = host.gamepad_pointer.instant_ns;
    // A clock that hasn't advanced gives no movement instead of wrapping the unsigned difference.
    // The cap below keeps a long pause from throwing the cursor: a full left stick adds 42 pixels
    // at most.
    double dt = now > last ? double(now - last) / 1e9 : 0.0;
    dt = std::min(dt, longest_step_seconds);
    host.gamepad_pointer.instant_ns = now;

    const auto& axes = input.gamepad_axes;
    float velocity_x = response(axes[0]) * left_stick_speed + response(axes[2]) * right_stick_speed;
    float velocity_y = response(axes[1]) * left_stick_speed + response(axes[3]) * right_stick_speed;
    float t_x = velocity_x * float(dt) + input.gamepad_remainder[0];
    float t_y = velocity_y * float(dt) + input.gamepad_remainder[1];
    // Whole pixels move the cursor and the fraction waits for the next step: 2.7 moves 2 and keeps
    // 0.7, so slow motion isn't lost.
    float step_x = std::trunc(t_x);
    float step_y = std::trunc(t_y);
    input.gamepad_remainder = {t_x - step_x, t_y - step_y};
    if (step_x == 0.0f && step_y == 0.0f)
        return;
    // Each step is at most 42 pixels, so the sums stay small.
    host.cursor_pos.x = std::clamp(host.cursor_pos.x + int32_t(step_x), 0, 639);
    host.cursor_pos.y = std::clamp(host.cursor_pos.y + int32_t(step_y), 0, 479);
    send(host, wm_mousemove, input.gamepad_buttons, cursor_lparam(host));
}

} // namespace recomp
