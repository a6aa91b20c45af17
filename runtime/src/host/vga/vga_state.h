#pragma once

namespace recomp {

// The VGA registers, planes, latches and palette. The planar flag that every guest access tests
// is HostState::planar, one load away from the CpuContext.
struct VgaState {};

} // namespace recomp
