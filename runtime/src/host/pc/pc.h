#pragma once

#include "cpu/context.h"

#include <cstdint>

namespace recomp {

// Run by the poll point in PC mode, on the restored guest state.
void pc_service(CpuContext& context);

// A port write offered to the interrupt controller, the timer and the other PC devices; true
// when one of them took it.
bool pc_port_write(CpuContext& context, uint16_t port, uint32_t value);

// Appends a key's set-1 bytes to the keyboard queue: 0xE0 first when bit 7 of the code marks an
// extended key, then the make code, with bit 7 set on release.
void queue_scan_code(CpuContext& context, uint8_t code, bool pressed);

} // namespace recomp
