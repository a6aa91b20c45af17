#pragma once

#include <array>
#include <cstdint>

namespace recomp {

// The keyboard's Alt tracking and the gamepad's state (DirectInput's is its own region).
struct InputState {
    // An Alt key went down, not as a repeat, and no other key or mouse button went down since.
    bool alt_armed = false;
    // Left x, left y, right x, right y, each in [-1, 1].
    std::array<float, 4> gamepad_axes{};
    // The fraction of cursor motion carried to the next step.
    std::array<float, 2> gamepad_remainder{};
    // The mouse buttons the gamepad holds: 1 left, 2 right (the MK_ bits).
    uint32_t gamepad_buttons = 0;
    // Left and right trigger pressed.
    std::array<bool, 2> trigger_down{};
    // Bit n: gamepad button n (Start or a D-pad direction) holds its key down.
    uint32_t gamepad_keys_held = 0;
};

// The gamepad-driven pointer: the instant of its last step (nanoseconds on the HostState clock,
// taken first when the HostState is built).
struct GamepadPointer {
    uint64_t instant_ns = 0;
};

// The guest cursor in 640 x 480 screen coordinates.
struct CursorPosition {
    int32_t x = 320;
    int32_t y = 240;
};

} // namespace recomp
