#pragma once

#include "host/vga/vga_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recomp {

struct CpuContext;
struct HostState;

inline constexpr uint32_t composed_width = 640;
inline constexpr uint32_t composed_height = 480;

// Fills the VGA region with its start state, planar mode off.
void init_vga_state(HostState& host);

// One guest byte read or write in the window 0xA0000..0xAFFFF while planar mode is on. Guest
// memory accesses call these for every byte of a window access.
uint8_t vga_read_byte(CpuContext& context, uint32_t address);
void vga_write_byte(CpuContext& context, uint32_t address, uint8_t value);

// The four plane bytes at one offset, plane 0 in the low byte.
inline uint32_t read_plane_latches(const std::vector<uint8_t>& planes, uint32_t offset) {
    if (planes.size() < 4 * vga_plane_size)
        return 0;
    offset &= 0xFFFF;
    return uint32_t{planes[offset]} | uint32_t{planes[vga_plane_size + offset]} << 8 |
           uint32_t{planes[2 * vga_plane_size + offset]} << 16 |
           uint32_t{planes[3 * vga_plane_size + offset]} << 24;
}

// A sequencer data write; switches planar mode in mode 13h by the chain-4 bit. Turning planar
// mode on spreads the window's guest bytes (read plainly) over fresh planes.
void vga_sequencer_write(HostState& host, uint8_t* guest_memory, uint8_t index, uint8_t value);

// Reads of 0x3C4..0x3D5; nullopt for a port the VGA does not answer.
std::optional<uint8_t> vga_port_in(CpuContext& context, uint16_t port);

// The VGA register and palette ports; false for a port the VGA does not serve.
bool vga_port_out(CpuContext& context, uint16_t port, uint32_t size, uint32_t value);

// A CRT controller data write: 0Ch first keeps the picture being shown, 0Dh counts a frame.
void vga_crtc_write(CpuContext& context, uint8_t index, uint8_t value);

// Raises the shared frame counter and stamps the frame with the host clock.
void count_vga_frame(HostState& host);

// Mode 13h with chain-4 cleared.
bool is_planar_mode_13h(const VgaState& vga);

// width x height palette indices from the planes at the CRTC start address and pitch.
std::vector<uint8_t> compose_planar_picture(const VgaState& vga);

// Keeps the planar picture as shown_frame; nothing outside planar mode 13h.
void snapshot_shown_frame(VgaState& vga);

// The current picture as 640 x 480 RGB565, rows top first; none in text mode or while no size
// is set.
std::optional<std::vector<uint16_t>> compose_vga_frame(CpuContext& context);

// One line of VGA state for scripted captures.
std::string vga_state_summary(CpuContext& context);

// Brings what the game wrote into the bank window since the last synchronisation into the bank
// of the VESA frame buffer (only bytes that changed), then takes the window as synchronised.
void sync_bank_window(CpuContext& context);

} // namespace recomp
