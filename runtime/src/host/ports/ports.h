#pragma once

#include "cpu/context.h"

#include <cstdint>
#include <string_view>

namespace recomp {

inline constexpr uint16_t input_status_port = 0x3DA;

// IN from a port: the PC devices first, then the VGA, then the input status port's simulated
// retrace; a port nobody answers is reported once and reads as all ones of the size (1, 2 or 4
// bytes).
uint32_t port_in(CpuContext& context, uint16_t port, uint32_t size);

// OUT to a port: the PC devices first, then the VGA; a port nobody takes is reported once.
void port_out(CpuContext& context, uint16_t port, uint32_t size, uint32_t value);

// Prints "port {:#x} was {}, and the runtime has nothing there" the first time a port is seen in
// that direction ("read" or "written"), and nothing afterwards. Process-wide.
void report_unknown_port(uint16_t port, std::string_view direction);

} // namespace recomp
