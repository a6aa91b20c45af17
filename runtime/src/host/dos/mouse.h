#pragma once

#include "cpu/context.h"

namespace recomp {

// One INT 33h mouse driver call by AX; false for a function not served.
bool dos_mouse_interrupt(CpuContext& context);

} // namespace recomp
