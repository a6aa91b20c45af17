#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace recomp {

inline constexpr uint32_t vga_plane_size = 0x10000;
inline constexpr uint16_t sequencer_data_port = 0x3C5;
inline constexpr uint16_t graphics_data_port = 0x3CF;
inline constexpr uint16_t crtc_data_port = 0x3D5;

// Every indexed register the guest ever wrote, by (data port, index). A register never written
// has no value: its "never written" meaning is not 0 (Map Mask 15, Bit Mask 0xFF, ...).
class VgaRegisters {
public:
    std::optional<uint8_t> find(uint16_t data_port, uint8_t index) const {
        uint16_t slot = m_slots[slot_of(data_port, index)];
        if (!(slot & written))
            return std::nullopt;
        return static_cast<uint8_t>(slot);
    }
    uint8_t value_or(uint16_t data_port, uint8_t index, uint8_t fallback) const {
        return find(data_port, index).value_or(fallback);
    }
    void set(uint16_t data_port, uint8_t index, uint8_t value) {
        m_slots[slot_of(data_port, index)] = written | value;
    }
    void clear() { m_slots.fill(0); }

private:
    static constexpr uint16_t written = 0x100;
    static std::size_t slot_of(uint16_t data_port, uint8_t index) {
        std::size_t bank = data_port == sequencer_data_port  ? 0
                           : data_port == graphics_data_port ? 1
                                                             : 2;
        return bank * 256 + index;
    }
    std::array<uint16_t, 3 * 256> m_slots{};
};

struct DacEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// The VGA registers, planes, latches and palette, and the VESA frame buffer. The planar flag that
// every guest access tests is HostState::planar, one load away from the CpuContext.
struct VgaState {
    // Four planes of 64 KiB, plane p at p * 0x10000; allocated when planar mode first starts.
    std::vector<uint8_t> planes;
    // The picture shown until the last display-start change, palette indices.
    std::optional<std::vector<uint8_t>> shown_frame;
    VgaRegisters registers;
    // The last index written to 0x3C4, 0x3CE and 0x3D4, in that order.
    std::array<uint8_t, 3> indices{};
    std::array<DacEntry, 256> dac{};
    uint8_t dac_write_index = 0;
    uint8_t dac_read_index = 0;
    uint8_t dac_component = 0;
    uint64_t dac_writes = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frame_buffer = 0;
    uint32_t vbe_buffer = 0;
    uint32_t bank = 0;
    uint32_t display_start = 0;
    uint32_t latches = 0;
    uint16_t mode = 3;

    // What the byte paths need, kept up to date by the register writes so that a planar access
    // looks nothing up.
    uint8_t map_mask = 15;
    uint8_t bit_mask = 0xFF;
    uint8_t read_plane = 0;
    bool write_mode_1 = false;

    // The bank window as it was last synchronised with the VESA frame buffer: only bytes the
    // game changed in the window since then go back into the bank, so drawing through the
    // linear buffer is not overwritten by a stale window.
    std::vector<uint8_t> window_copy;
};

// The usual planar store, write mode 0 with every bit taken from the value, done in place so a
// byte store through the window needs no call; false, with nothing written, in every other case.
inline bool vga_store_plain(VgaState& vga, uint32_t address, uint8_t value) {
    if (vga.write_mode_1 || vga.bit_mask != 0xFF || vga.planes.size() < 4 * vga_plane_size)
        return false;
    uint8_t* planes = vga.planes.data() + (address & 0xFFFF);
    uint32_t mask = vga.map_mask;
    if (mask & 1)
        planes[0] = value;
    if (mask & 2)
        planes[vga_plane_size] = value;
    if (mask & 4)
        planes[2 * vga_plane_size] = value;
    if (mask & 8)
        planes[3 * vga_plane_size] = value;
    return true;
}

} // namespace recomp
