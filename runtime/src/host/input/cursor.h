#pragma once

#include "cpu/context.h"
#include "host/input/input_state.h"

#include <cstdint>

namespace recomp {

// Moves the guest cursor to (x, y), clamped to the 640 x 480 screen. The jump is never reported
// as DirectInput mouse motion.
void set_cursor_position(CpuContext& context, int32_t x, int32_t y);

// What follows any jump of the cursor from `before` to where it now is: DirectInput's last mouse
// position moves with it, and relative mouse mode comes back on when a button is held.
void cursor_jumped(CpuContext& context, CursorPosition before);

} // namespace recomp
