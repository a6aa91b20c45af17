#pragma once

#include "cpu/context.h"

#include <cstdint>

namespace recomp {

// Moves the system's pointer to (x, y) on the 640 x 480 screen, each lowered to 639 and 479 when
// above. The DirectInput mouse deltas and the window's relative mode are not here yet.
void set_cursor_position(CpuContext& context, uint32_t x, uint32_t y);

} // namespace recomp
