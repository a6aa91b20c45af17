#pragma once

#include "host/vga/vga_state.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace recomp {

struct CpuContext;
struct HostState;

// Fills the VGA region with its start state, planar mode off.
void init_vga_state(HostState& host);

// One guest byte read or write in the window 0xA0000..0xAFFFF while planar mode is on. Guest
// memory accesses call these for every byte of a window access.
uint8_t vga_read_byte(CpuContext& context, uint32_t address);
void vga_write_byte(CpuContext& context, uint32_t address, uint8_t value);

// The current mode's picture as 640 x 480 RGB565 pixels, rows top first; none while there is
// nothing to show. No mode is composed yet.
std::optional<std::vector<uint16_t>> compose_vga_frame(CpuContext& context);

// The VGA register and palette ports; false for a port the VGA does not serve.
bool vga_port_out(CpuContext& context, uint16_t port, uint32_t size, uint32_t value);

} // namespace recomp
