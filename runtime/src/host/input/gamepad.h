#pragma once

#include <cstdint>

namespace recomp {

struct CpuContext;

// An SDL gamepad axis with its value scaled to [-1, 1]: the sticks are stored for
// gamepad_cursor; the triggers click the right (left trigger) and left (right trigger) buttons.
void gamepad_axis(CpuContext& context, uint32_t axis, float value);

// An SDL gamepad button: the face buttons click, Start is Escape, the D-pad gives the arrow keys,
// Back asks for the in-window menu and the right shoulder toggles the frame-time overlay.
void gamepad_button(CpuContext& context, uint32_t button, bool down);

// The gamepad went away: the sticks are centred and whatever it still held is let go.
void gamepad_removed(CpuContext& context);

// Moves the guest cursor by the sticks, once per heartbeat.
void gamepad_cursor(CpuContext& context);

} // namespace recomp
