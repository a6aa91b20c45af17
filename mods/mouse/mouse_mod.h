#pragma once

#include "cpu/context.h"

#include <cstdint>

// Keeps the game's own mouse pointer in step with the system's pointer: the Windows release's
// pointer update routine at 0x402A10 runs as ever, then its position comes from the system's
// pointer, in the game's quarter-pixel units and within the game's bounds.
namespace recomp {

inline constexpr uint32_t mouse_routine_address = 0x402A10;

void mouse_mod(CpuContext& context);

// Forgets the stored position, as at the start of a run.
void reset_mouse_mod();

} // namespace recomp
