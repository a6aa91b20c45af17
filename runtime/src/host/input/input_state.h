#pragma once

#include <cstdint>

namespace recomp {

// DirectInput devices and the key, mouse and gamepad state.
struct InputState {};

// The gamepad-driven pointer: its instant (nanoseconds on the monotonic clock, taken when the
// HostState is built) and its motion state.
struct GamepadPointer {
    uint64_t instant_ns = 0;
};

// The host pointer in guest screen coordinates.
struct CursorPosition {
    int32_t x = 320;
    int32_t y = 240;
};

} // namespace recomp
