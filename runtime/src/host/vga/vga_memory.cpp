// The byte hooks of planar VGA memory sit in a file of their own so that a test can link its own
// definitions in their place.
#include "host/vga/vga.h"

#include "cpu/context.h"
#include "host/mod/host_state.h"

namespace recomp {

namespace {

// The planes exist whenever planar mode is on; a direct call outside it finds them too.
uint8_t* planes_of(VgaState& vga) {
    if (vga.planes.size() < 4 * vga_plane_size) [[unlikely]]
        vga.planes.assign(4 * vga_plane_size, 0);
    return vga.planes.data();
}

} // namespace

uint8_t vga_read_byte(CpuContext& context, uint32_t address) {
    VgaState& vga = context.host->vga;
    uint8_t* planes = planes_of(vga);
    uint32_t offset = address & 0xFFFF;
    vga.latches = uint32_t{planes[offset]} | uint32_t{planes[vga_plane_size + offset]} << 8 |
                  uint32_t{planes[2 * vga_plane_size + offset]} << 16 |
                  uint32_t{planes[3 * vga_plane_size + offset]} << 24;
    return static_cast<uint8_t>(vga.latches >> (8 * vga.read_plane));
}

void vga_write_byte(CpuContext& context, uint32_t address, uint8_t value) {
    VgaState& vga = context.host->vga;
    uint8_t* planes = planes_of(vga) + (address & 0xFFFF);
    if (vga_store_plain(vga, address, value))
        return;
    uint32_t mask = vga.map_mask;
    uint32_t latches = vga.latches;
    uint8_t bit_mask = vga.bit_mask;
    for (uint32_t p = 0; p < 4; ++p, latches >>= 8) {
        if (!(mask & (1u << p)))
            continue;
        uint8_t latch = static_cast<uint8_t>(latches);
        planes[p * vga_plane_size] =
            vga.write_mode_1 ? latch
                             : static_cast<uint8_t>((value & bit_mask) | (latch & ~bit_mask));
    }
}

} // namespace recomp
