/*
 * Keeps the state behind the VGA's register and palette ports and turns the current picture into a
 * 640 x 480 RGB565 frame. Port writes go into one register store; after a sequencer or graphics
 * write, the masks and modes needed by the planar byte hooks are worked out again from it.
 * Clearing chain-4 in mode 13h moves the picture into four planes, and CRT controller writes then
 * choose which part of them is shown. Composing takes palette indices from a kept frame, the
 * planes or guest memory, in that order of preference, and scales them through the palette.
 */
#include "host/vga/vga.h"

#include "cpu/context.h"
#include "cpu/memory.h"
#include "host/mod/host_state.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <fmt/format.h>

namespace recomp {

namespace {

// An index means something only together with its data port: 0x04 is the memory mode at the
// sequencer but the read map select at the graphics controller.
constexpr uint8_t map_mask_index = 0x02;
constexpr uint8_t memory_mode_index = 0x04;
constexpr uint8_t read_map_select_index = 0x04;
constexpr uint8_t graphics_mode_index = 0x05;
constexpr uint8_t bit_mask_index = 0x08;
constexpr uint8_t horizontal_display_end_index = 0x01;
constexpr uint8_t overflow_index = 0x07;
constexpr uint8_t maximum_scan_line_index = 0x09;
constexpr uint8_t start_high_index = 0x0C;
constexpr uint8_t start_low_index = 0x0D;
constexpr uint8_t vertical_display_end_index = 0x12;
constexpr uint8_t offset_index = 0x13;
constexpr uint8_t chain_4 = 0x08;

// 150 ms, counted from the last frame stamp. Each start-low write restarts it, so steady page
// flipping shows the kept picture throughout, one flip behind.
constexpr uint64_t shown_frame_hold_ns = 150'000'000;

// The slot of an index port (0x3C4, 0x3CE, 0x3D4) in VgaState::indices.
std::size_t index_slot(uint16_t port) {
    return port == 0x3C4 ? 0 : port == 0x3CE ? 1 : 2;
}

// Caches register fields so that the byte hooks need no register lookup per byte. It must run
// after every sequencer or graphics store, or the hooks work with old masks. Registers not yet
// written count as all four planes, all eight bits, plane 0 and write mode 0.
void update_byte_paths(VgaState& vga) {
    vga.map_mask = vga.registers.value_or(sequencer_data_port, map_mask_index, 15);
    vga.bit_mask = vga.registers.value_or(graphics_data_port, bit_mask_index, 0xFF);
    vga.read_plane = vga.registers.value_or(graphics_data_port, read_map_select_index, 0) & 3;
    vga.write_mode_1 =
        (vga.registers.value_or(graphics_data_port, graphics_mode_index, 0) & 3) == 1;
}

void graphics_write(VgaState& vga, uint8_t index, uint8_t value) {
    vga.registers.set(graphics_data_port, index, value);
    update_byte_paths(vga);
}

// Channels hold 6 bits, 0 to 63. Red and blue lose their lowest bit, so 63 becomes 31, while green
// fits as it is.
uint16_t rgb565(const DacEntry& entry) {
    return static_cast<uint16_t>((entry.red >> 1) << 11 | entry.green << 5 | entry.blue >> 1);
}

// Moves to the next entry after the third component; the 8-bit index wraps from 255 to 0. Reads
// and writes share the component counter, which a write to 0x3C7 or 0x3C8 sets back to red.
void advance_dac(VgaState& vga, uint8_t& index) {
    if (++vga.dac_component < 3)
        return;
    vga.dac_component = 0;
    ++index;
}

uint8_t& dac_component(DacEntry& entry, uint8_t component) {
    return component == 0 ? entry.red : component == 1 ? entry.green : entry.blue;
}

uint32_t crtc_start(const VgaState& vga) {
    return uint32_t{vga.registers.value_or(crtc_data_port, start_high_index, 0)} << 8 |
           vga.registers.value_or(crtc_data_port, start_low_index, 0);
}

// The planar picture's size from the CRT controller.
void size_from_crtc(VgaState& vga) {
    const VgaRegisters& r = vga.registers;
    uint32_t overflow = r.value_or(crtc_data_port, overflow_index, 0x1F);
    // Overflow bits 1 and 6 supply bits 8 and 9 of the last scan line. With the defaults, 0x8F and
    // 0x100 give 399, so 400 scan lines and 200 rows.
    uint32_t end = r.value_or(crtc_data_port, vertical_display_end_index, 0x8F) |
                   (overflow & 2) << 7 | (overflow & 0x40) << 3;
    uint32_t rows = (end + 1) / 2;
    if (auto scan = r.find(crtc_data_port, maximum_scan_line_index)) {
        // The low five bits hold the scan lines per row less one: a value of 1 makes 400 lines
        // into 200 rows. Bit 7 doubles the lines again.
        rows = (end + 1) / ((*scan & 0x1F) + 1);
        if (*scan & 0x80)
            rows /= 2;
    }
    // At least one row, because scale_picture subtracts 1 from the height and would wrap around on
    // zero.
    vga.height = std::clamp(rows, 1u, composed_height);
    // The register counts groups of four pixels less one: 79 gives 320 and 89 gives 360.
    auto display_end = r.find(crtc_data_port, horizontal_display_end_index);
    if (!display_end)
        vga.width = 320;
    else if (*display_end == 0)
        vga.width = 8;
    else
        vga.width = std::min(4 * (uint32_t{*display_end} + 1), composed_width);
}

// A colour with its channels 20 bits apart, so that one multiplication weighs all three.
uint64_t spread(uint16_t colour) {
    // Red lands at bit 0, green at bit 20 and blue at bit 40. A channel times 256 stays well below
    // 20 bits, so no lane carries into the next.
    return uint64_t{colour} >> 11 | uint64_t{(colour >> 5) & 0x3Fu} << 20 |
           uint64_t{colour & 0x1Fu} << 40;
}

// Half of the total weight 256 in each lane, so that the shift by 8 rounds to the nearest value.
constexpr uint64_t lane_rounding = 128 | uint64_t{128} << 20 | uint64_t{128} << 40;

// Scales width x height palette indices to 640 x 480, blending neighbouring rows by the row
// centre's fraction. Each row is worked out once per source column and then spread.
std::vector<uint16_t> scale_picture(const std::vector<uint8_t>& source, uint32_t width,
                                    uint32_t height, const std::array<uint16_t, 256>& palette) {
    std::vector<uint16_t> out(composed_width * composed_height);
    std::vector<uint32_t> column(composed_width);
    for (uint32_t i = 0; i < composed_width; ++i)
        column[i] = i * width / composed_width;
    bool one_to_one = width == composed_width;
    std::vector<uint16_t> row(width);
    std::array<uint64_t, 256> spread_palette;
    for (uint32_t i = 0; i < 256; ++i)
        spread_palette[i] = spread(palette[i]);
    for (uint32_t j = 0; j < composed_height; ++j) {
        // The output row's centre in source rows, with 8 fraction bits. Taking off 128 measures
        // from source row centres instead. For height 200, row 1 gives p = 160 and q = 32: source
        // rows 0 and 1 weighted 224 to 32. For height 480 the fraction is always 0.
        uint32_t p = ((512 * j + 256) * height) / 960;
        uint32_t q = p > 128 ? p - 128 : 0;
        uint32_t r0 = std::min(q >> 8, height - 1);
        // Below the last row's centre both rows are the last one, so nothing is read past the
        // source.
        uint32_t r1 = std::min((q >> 8) + 1, height - 1);
        uint32_t f = q & 0xFF;
        const uint8_t* a = source.data() + std::size_t{r0} * width;
        const uint8_t* b = source.data() + std::size_t{r1} * width;
        uint16_t* target = out.data() + std::size_t{j} * composed_width;
        if (f == 0) {
            if (one_to_one) {
                for (uint32_t i = 0; i < composed_width; ++i)
                    target[i] = palette[a[i]];
                continue;
            }
            for (uint32_t x = 0; x < width; ++x)
                row[x] = palette[a[x]];
        } else {
            uint64_t g = 256 - f;
            for (uint32_t x = 0; x < width; ++x) {
                // Equal indices blend to the same colour, so the multiplication can be skipped
                // without changing the result.
                if (a[x] == b[x]) {
                    row[x] = palette[a[x]];
                    continue;
                }
                uint64_t sum = spread_palette[a[x]] * g + spread_palette[b[x]] * f + lane_rounding;
                // Each lane is divided by 256 in place, which puts the results at bits 8, 28 and
                // 48.
                row[x] = static_cast<uint16_t>(((sum >> 8) & 0x1F) << 11 |
                                               ((sum >> 28) & 0x3F) << 5 | ((sum >> 48) & 0x1F));
            }
        }
        if (one_to_one) {
            std::memcpy(target, row.data(), composed_width * sizeof(uint16_t));
            continue;
        }
        for (uint32_t i = 0; i < composed_width; ++i)
            target[i] = row[column[i]];
    }
    return out;
}

} // namespace

// Drops registers and planes along with the rest, and loads a grey ramp: index 255 gets level 63.
// The planar flag lives outside VgaState and has to be cleared separately.
void init_vga_state(HostState& host) {
    host.vga = VgaState{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint8_t level = static_cast<uint8_t>(i / 4);
        host.vga.dac[i] = DacEntry{level, level, level};
    }
    host.planar = false;
}

bool is_planar_mode_13h(const VgaState& vga) {
    if (vga.mode != 0x13)
        return false;
    // A memory mode register that was never written counts as chained.
    auto memory_mode = vga.registers.find(sequencer_data_port, memory_mode_index);
    return memory_mode && !(*memory_mode & chain_4);
}

void vga_sequencer_write(HostState& host, uint8_t* guest_memory, uint8_t index, uint8_t value) {
    VgaState& vga = host.vga;
    vga.registers.set(sequencer_data_port, index, value);
    update_byte_paths(vga);
    auto memory_mode = vga.registers.find(sequencer_data_port, memory_mode_index);
    if (vga.mode != 0x13 || !memory_mode || (*memory_mode & chain_4)) {
        host.planar = false;
        return;
    }
    // A repeated write in planar mode must not reach the code below, which would wipe what has
    // been drawn in the planes.
    if (host.planar)
        return;
    // The chained picture stays visible: linear byte i sits in plane i & 3 at i / 4.
    vga.planes.assign(4 * vga_plane_size, 0);
    const uint8_t* window = guest_memory + vga_window_start;
    // Linear byte 5, for example, goes to plane 1 at offset 1.
    for (uint32_t i = 0; i < vga_window_size; ++i)
        vga.planes[(i & 3) * vga_plane_size + i / 4] = window[i];
    host.planar = true;
}

std::optional<uint8_t> vga_port_in(CpuContext& context, uint16_t port) {
    VgaState& vga = context.host->vga;
    switch (port) {
    case 0x3C4:
    case 0x3CE:
    case 0x3D4:
        return vga.indices[index_slot(port)];
    case 0x3C5:
    case 0x3CF:
    case 0x3D5:
        // Each data port lies one above its index port. A register never written reads as 0.
        return vga.registers.value_or(port, vga.indices[index_slot(port - 1)], 0);
    case 0x3C8:
        return vga.dac_write_index;
    case 0x3C9: {
        uint8_t value = dac_component(vga.dac[vga.dac_read_index], vga.dac_component);
        advance_dac(vga, vga.dac_read_index);
        return value;
    }
    default:
        return std::nullopt;
    }
}

void count_vga_frame(HostState& host) {
    host.ddraw.frame_counter += 1;
    host.ddraw.last_frame_time = host.clock.now_ns();
}

void vga_crtc_write(CpuContext& context, uint8_t index, uint8_t value) {
    HostState& host = *context.host;
    // The snapshot has to come before the store: it reads the start address from the registers,
    // and afterwards that would pair the new high byte with the old low byte.
    if (index == start_high_index)
        snapshot_shown_frame(host.vga);
    host.vga.registers.set(crtc_data_port, index, value);
    // The low byte completes a flip written high byte first, so the frame is counted here and the
    // hold time starts.
    if (index == start_low_index)
        count_vga_frame(host);
}

bool vga_port_out(CpuContext& context, uint16_t port, uint32_t size, uint32_t value) {
    HostState& host = *context.host;
    VgaState& vga = host.vga;
    uint8_t low = static_cast<uint8_t>(value);
    uint8_t high = static_cast<uint8_t>(value >> 8);
    switch (port) {
    case 0x3C4:
    case 0x3CE:
    case 0x3D4:
        // A 16-bit write carries the index in its low byte and the data in its high byte: 0x0F02
        // to 0x3C4 stores 0x0F in register 2. The index must be set first, since the nested call
        // looks it up.
        vga.indices[index_slot(port)] = low;
        if (size >= 2)
            vga_port_out(context, static_cast<uint16_t>(port + 1), 1, high);
        return true;
    case 0x3C5:
        vga_sequencer_write(host, context.memory, vga.indices[0], low);
        return true;
    case 0x3CF:
        graphics_write(vga, vga.indices[1], low);
        return true;
    case 0x3D5:
        vga_crtc_write(context, vga.indices[2], low);
        return true;
    case 0x3C7:
        vga.dac_read_index = low;
        vga.dac_component = 0;
        return true;
    case 0x3C8:
        vga.dac_write_index = low;
        vga.dac_component = 0;
        return true;
    case 0x3C9:
        vga.dac_writes += 1;
        // Keeps six bits, the range rgb565 relies on.
        dac_component(vga.dac[vga.dac_write_index], vga.dac_component) = low & 0x3F;
        advance_dac(vga, vga.dac_write_index);
        return true;
    // These ports are accepted and their values dropped; true tells the caller that the port is
    // served.
    case 0x3C0:
    case 0x3C1:
    case 0x3C2:
    case 0x3C3:
    case 0x3C6:
    case 0x3CA:
    case 0x3CB:
    case 0x3CC:
    case 0x3CD:
        return true;
    default:
        return false;
    }
}

std::vector<uint8_t> compose_planar_picture(const VgaState& vga) {
    std::vector<uint8_t> picture(std::size_t{vga.width} * vga.height);
    // Without planes the picture is all index 0, still of the full size.
    if (vga.planes.size() < 4 * vga_plane_size)
        return picture;
    uint32_t start = crtc_start(vga);
    // The register counts in units of two bytes per plane: 40 gives 80 bytes, or 320 pixels, from
    // row to row.
    uint32_t pitch = 2 * uint32_t{vga.registers.value_or(crtc_data_port, offset_index, 40)};
    uint8_t* out = picture.data();
    for (uint32_t y = 0; y < vga.height; ++y) {
        uint32_t line = start + y * pitch;
        // With start 0 and pitch 80, pixel x = 5, y = 1 comes from plane 1 at offset 81. Offsets
        // wrap at 64 KB, so a picture may run over the end of a plane.
        for (uint32_t x = 0; x < vga.width; ++x)
            *out++ = vga.planes[(x & 3) * vga_plane_size + ((x / 4 + line) & 0xFFFF)];
    }
    return picture;
}

void snapshot_shown_frame(VgaState& vga) {
    // Uses the size last set rather than working it out anew, so nothing is kept until a size is
    // known.
    if (!is_planar_mode_13h(vga) || vga.planes.empty() || vga.width == 0)
        return;
    vga.shown_frame = compose_planar_picture(vga);
}

void sync_bank_window(CpuContext& context) {
    VgaState& vga = context.host->vga;
    if (vga.mode <= 0xFF || vga.frame_buffer == 0)
        return;
    uint8_t* window = context.memory + vga_window_start;
    uint8_t* bank = context.memory + vga.frame_buffer + vga.bank * vga_window_size;
    // The first call only records the window as the baseline; nothing reaches the bank yet.
    if (vga.window_copy.size() != vga_window_size) {
        vga.window_copy.assign(window, window + vga_window_size);
        return;
    }
    // Unchanged window bytes leave the bank alone, even where the two differ. The target is the
    // bank selected now, so a bank switch must synchronise before changing vga.bank.
    for (uint32_t i = 0; i < vga_window_size; ++i) {
        if (window[i] != vga.window_copy[i]) {
            bank[i] = window[i];
            vga.window_copy[i] = window[i];
        }
    }
}

std::optional<std::vector<uint16_t>> compose_vga_frame(CpuContext& context) {
    HostState& host = *context.host;
    VgaState& vga = host.vga;
    if (vga.mode == 3 || vga.width == 0)
        return std::nullopt;
    // Comes before any pixel is read, so that pending window writes appear in this frame.
    sync_bank_window(context);
    bool planar_13h = is_planar_mode_13h(vga);
    if (planar_13h)
        size_from_crtc(vga);

    std::array<uint16_t, 256> palette;
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = rgb565(vga.dac[i]);

    std::size_t size = std::size_t{vga.width} * vga.height;
    uint64_t now = host.clock.now_ns();
    std::vector<uint8_t> source;
    // The kept frame is used only if its size still matches; after a size change scale_picture
    // would read it with the wrong row length.
    if (vga.shown_frame && vga.shown_frame->size() == size &&
        now - host.ddraw.last_frame_time < shown_frame_hold_ns) {
        source = *vga.shown_frame;
    } else if (planar_13h && vga.planes.size() == 4 * vga_plane_size) {
        source = compose_planar_picture(vga);
    } else {
        source.resize(size);
        // One byte per pixel, with rows following each other without gaps.
        copy_from_guest(context, vga.frame_buffer + vga.display_start, source);
    }
    return scale_picture(source, vga.width, vga.height, palette);
}

std::string vga_state_summary(CpuContext& context) {
    HostState& host = *context.host;
    VgaState& vga = host.vga;
    std::size_t on_screen = 0;
    // Counts distinct indices from the start of the frame buffer, without display_start; it stays
    // 0 in planar mode.
    if (!host.planar && vga.frame_buffer != 0) {
        std::vector<uint8_t> bytes(std::size_t{vga.width} * vga.height);
        copy_from_guest(context, vga.frame_buffer, bytes);
        std::bitset<256> seen;
        for (uint8_t byte : bytes)
            seen.set(byte);
        on_screen = seen.count();
    }
    std::size_t lit = std::count_if(vga.dac.begin(), vga.dac.end(), [](const DacEntry& entry) {
        return entry.red != 0 || entry.green != 0 || entry.blue != 0;
    });
    // Unwritten registers print fallback values: offset 0 may mean never set, in which case
    // compose_planar_picture uses 40.
    const VgaRegisters& r = vga.registers;
    return fmt::format(
        "{} indices on screen, {} palette entries lit, {} DAC writes, mode {:#x} {}x{}, planar "
        "{}, map mask {:#x}, write mode {}, start {:#x}, offset {}, max scan {:#x}",
        on_screen, lit, vga.dac_writes, vga.mode, vga.width, vga.height, host.planar,
        r.value_or(sequencer_data_port, map_mask_index, 15),
        r.value_or(graphics_data_port, graphics_mode_index, 0) & 3, crtc_start(vga),
        r.value_or(crtc_data_port, offset_index, 0),
        r.value_or(crtc_data_port, maximum_scan_line_index, 0));
}

} // namespace recomp
