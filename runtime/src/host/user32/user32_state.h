#pragma once

#include <cstdint>

namespace recomp {

// One entry of the message ring (HostState::message_queue).
struct GuestMessage {
    uint32_t message = 0;
    uint32_t wparam = 0;
    uint32_t lparam = 0;
};

// Accelerator tables, open dialog controls, window timers and menus; all empty at start.
struct User32State {};

// The one guest window: handle, window procedure and menu handle, and the flags for a shown
// window, menu changes and redraw requests.
struct GuestWindow {
    uint32_t handle = 0;
    uint32_t window_procedure = 0;
    uint32_t menu_handle = 0;
    bool shown = false;
    bool menu_changed = false;
    bool redraw_requested = false;
};

} // namespace recomp
