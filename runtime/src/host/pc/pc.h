#pragma once

#include "cpu/context.h"

#include <cstdint>

namespace recomp {

// Run by the poll point in PC mode, on the restored guest state.
void pc_service(CpuContext& context);

// A port write offered to the interrupt controller, the timer and the other PC devices; true
// when one of them took it.
bool pc_port_write(CpuContext& context, uint16_t port, uint32_t value);

} // namespace recomp
