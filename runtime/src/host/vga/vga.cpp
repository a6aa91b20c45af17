#include "host/vga/vga.h"

#include "host/mod/host_state.h"

namespace recomp {

void init_vga_state(HostState& host) {
    host.vga = VgaState{};
    host.planar = false;
}

std::optional<std::vector<uint16_t>> compose_vga_frame(CpuContext&) {
    return std::nullopt;
}

bool vga_port_out(CpuContext&, uint16_t, uint32_t, uint32_t) {
    return false;
}

} // namespace recomp
