#pragma once

#include "cpu/context.h"

#include <cstdint>

namespace recomp {

// One INT 33h mouse driver call by AX; false for a function not served.
bool dos_mouse_interrupt(CpuContext& context);

// The PC service's step for the user handler: reads the buttons and the cursor once and calls
// the handler with what changed since the last step, when its mask asks for that.
void call_mouse_handler(CpuContext& context);

// The same step with the buttons (bit 0 left, bit 1 right) already read.
void mouse_handler_step(CpuContext& context, uint32_t buttons);

} // namespace recomp
