#pragma once

namespace recomp {

struct CpuContext;

// Moves the guest cursor by the gamepad's sticks, once per heartbeat. No gamepad is read yet.
void gamepad_cursor(CpuContext& context);

} // namespace recomp
