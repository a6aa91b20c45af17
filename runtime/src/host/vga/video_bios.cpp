/*
 * Answers INT 10h video calls in place of a video BIOS, including the VBE functions behind AH=4Fh.
 * video_bios_interrupt picks the function by AH and passes VBE calls to vbe_function; both lead to
 * set_video_mode, which rewrites the VgaState shared through the host. The VBE modes draw into one
 * 4 MiB buffer on the guest heap, reached linearly through map_vbe_frame_buffer or bank by bank
 * through the VGA window, so a bank switch stores the window before loading the next bank. A false
 * result means the call was not served; a served VBE call that failed says so in AX.
 */
#include "host/vga/video_bios.h"

#include "cpu/memory.h"
#include "host/mod/heap.h"
#include "host/mod/host_state.h"
#include "host/vga/vga.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace recomp {

namespace {

constexpr uint32_t frame_buffer_physical = 0xE0000000;
constexpr uint32_t frame_buffer_size = 0x400000;
constexpr uint32_t bank_count = frame_buffer_size / vga_window_size;
// AL = 4Fh tells the caller that the VBE function exists; AH is 0 for success and 1 for failure.
constexpr uint16_t vbe_success = 0x004F;
constexpr uint16_t vbe_failure = 0x014F;

// Where a video BIOS keeps its OEM string and mode list for callers with a VBE 1.x block.
constexpr uint32_t bios_oem_string = 0xC0000;
// The OEM string takes 17 bytes with its final zero. More than 31 characters would run into the
// mode list, both here and in the VBE 2.0 block, where the two are also 32 bytes apart.
constexpr uint32_t bios_mode_list = 0xC0020;
constexpr std::string_view oem_string = "Velmar-Brask VBE";
// 0xFFFF ends the list and has to stay last. The numbers before it must be in vbe_modes too, or a
// caller would choose a mode that set_video_mode refuses.
constexpr std::array<uint16_t, 3> mode_list = {0x0100, 0x0101, 0xFFFF};

struct VbeMode {
    uint16_t number;
    uint16_t width;
    uint16_t height;
};

constexpr std::array<VbeMode, 2> vbe_modes = {{{0x100, 640, 400}, {0x101, 640, 480}}};

const VbeMode* find_vbe_mode(uint32_t number) {
    for (const VbeMode& mode : vbe_modes) {
        if (mode.number == number)
            return &mode;
    }
    return nullptr;
}

// Allocates and clears the buffer on first use and returns the same address afterwards. The guest
// may map the physical range before it sets a VBE mode, so both paths come through here and agree
// on the address.
uint32_t ensure_vbe_buffer(CpuContext& context) {
    VgaState& vga = context.host->vga;
    if (vga.vbe_buffer == 0) {
        vga.vbe_buffer = guest_alloc(context, frame_buffer_size);
        fill_guest(context, vga.vbe_buffer, 0, frame_buffer_size);
    }
    return vga.vbe_buffer;
}

void vbe_answer(BiosRegisters& registers, bool success) {
    set_low_word(registers.eax, success ? vbe_success : vbe_failure);
}

void write_text(CpuContext& context, uint32_t address, std::string_view text) {
    copy_to_guest(context, address, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    write_u8(context, address + static_cast<uint32_t>(text.size()), 0);
}

void write_mode_list(CpuContext& context, uint32_t address) {
    for (std::size_t i = 0; i < mode_list.size(); ++i)
        write_u16(context, address + 2 * static_cast<uint32_t>(i), mode_list[i]);
}

// A far pointer in the segment for a real-mode caller, the linear address for a protected-mode
// one (segment 0).
uint32_t caller_pointer(uint32_t segment, uint32_t linear) {
    if (segment == 0)
        return linear;
    // Segment 0xC000 and linear 0xC0020 give offset 0x20, so the pointer is 0xC0000020. The linear
    // address must lie within 64 KiB above the segment's start, or the offset would spill into the
    // segment half.
    return segment << 16 | (linear - 16 * segment);
}

void controller_information(CpuContext& context, BiosRegisters& registers) {
    uint32_t buffer = registers.buffer;
    std::array<uint8_t, 4> signature{};
    // The request's signature is read before the fill below, because the answer overwrites it in
    // place.
    copy_from_guest(context, buffer, signature);
    // Only a caller that asked for VBE 2.0 information gave room for 512 bytes; a VBE 1.x
    // caller's 256 hold no strings, so those stay where a video BIOS keeps them.
    bool vbe2 = std::memcmp(signature.data(), "VBE2", 4) == 0;
    uint32_t oem = vbe2 ? buffer + 256 : bios_oem_string;
    uint32_t modes = vbe2 ? buffer + 288 : bios_mode_list;
    // Strings inside a VBE 2.0 block lie in the caller's own segment; those of a VBE 1.x block lie
    // in segment 0xC000.
    uint32_t segment = vbe2 ? registers.segment : registers.segment == 0 ? 0 : bios_oem_string >> 4;
    fill_guest(context, buffer, 0, vbe2 ? 512 : 256);
    copy_to_guest(context, buffer, std::array<uint8_t, 4>{'V', 'E', 'S', 'A'});
    write_u16(context, buffer + 4, 0x0200);
    write_u32(context, buffer + 6, caller_pointer(segment, oem));
    write_u32(context, buffer + 10, 0);
    write_u32(context, buffer + 14, caller_pointer(segment, modes));
    write_u16(context, buffer + 18, frame_buffer_size / vga_window_size);
    write_text(context, oem, oem_string);
    write_mode_list(context, modes);
}

void mode_information(CpuContext& context, uint32_t buffer, const VbeMode& mode) {
    // The fill also leaves the far pointer to a bank-switch routine, at offset 12, null, so
    // callers switch banks through function 05h.
    fill_guest(context, buffer, 0, 256);
    write_u16(context, buffer + 0, 0x009B);
    write_u8(context, buffer + 2, 7);
    write_u16(context, buffer + 4, 64);
    write_u16(context, buffer + 6, 64);
    write_u16(context, buffer + 8, 0xA000);
    write_u16(context, buffer + 16, mode.width);
    write_u16(context, buffer + 18, mode.width);
    write_u16(context, buffer + 20, mode.height);
    write_u8(context, buffer + 22, 8);
    write_u8(context, buffer + 23, 16);
    write_u8(context, buffer + 24, 1);
    write_u8(context, buffer + 25, 8);
    write_u8(context, buffer + 26, 1);
    write_u8(context, buffer + 27, 4);
    // The number of further pages that fit: 4194304 / (640 * 400) is 16, stored as 15, and 640 x
    // 480 gives 13, stored as 12.
    write_u8(context, buffer + 29,
             static_cast<uint8_t>(frame_buffer_size / (uint32_t{mode.width} * mode.height) - 1));
    write_u8(context, buffer + 30, 1);
    write_u32(context, buffer + 40, frame_buffer_physical);
}

// DAC entries from consecutive records of `stride` bytes; `order` names the byte of red, green
// and blue within a record.
void load_dac(CpuContext& context, uint32_t first, uint32_t count, uint32_t buffer, uint32_t stride,
              std::array<uint32_t, 3> order) {
    // Past 256 the subtraction below would wrap to a huge count. At exactly 256 the count becomes
    // 0, and first 250 with count 10 loads just the 6 entries that remain.
    if (first > 256)
        return;
    count = std::min(count, 256 - first);
    VgaState& vga = context.host->vga;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = buffer + stride * i;
        DacEntry& entry = vga.dac[first + i];
        entry.red = read_u8(context, record + order[0]) & 0x3F;
        entry.green = read_u8(context, record + order[1]) & 0x3F;
        entry.blue = read_u8(context, record + order[2]) & 0x3F;
    }
}

void set_bank(CpuContext& context, BiosRegisters& registers) {
    VgaState& vga = context.host->vga;
    // A nonzero BH asks for the current bank instead of setting one.
    if (high_byte(registers.ebx) != 0) {
        set_low_word(registers.edx, static_cast<uint16_t>(vga.bank));
        vbe_answer(registers, true);
        return;
    }
    uint32_t bank = low_word(registers.edx);
    // A bank past the 4 MiB buffer would reach into the rest of the guest heap.
    if (bank >= bank_count) {
        vbe_answer(registers, false);
        return;
    }
    // Mode 13h has a frame buffer as well, but it is the window itself, so the mode number is
    // tested too. Outside the VBE modes the bank number is merely recorded.
    bool linear = vga.mode > 0xFF && vga.frame_buffer != 0;
    if (linear)
        sync_bank_window(context);
    // The bank changes after the sync, which stores the window's changes into the bank that
    // vga.bank still names. Changed earlier, the old bank's drawing would land in the new one.
    vga.bank = bank;
    if (linear) {
        uint8_t* window = context.memory + vga_window_start;
        std::memcpy(window, context.memory + vga.frame_buffer + bank * vga_window_size,
                    vga_window_size);
        // The copy is retaken after the load, so that the next sync sees just what the game draws
        // from now on.
        vga.window_copy.assign(window, window + vga_window_size);
    }
    vbe_answer(registers, true);
}

void display_start(CpuContext& context, BiosRegisters& registers) {
    HostState& host = *context.host;
    VgaState& vga = host.vga;
    // Subfunctions 00h and 80h both set the start, since bit 7 is masked off; anything else reads
    // it back.
    if (low_byte(registers.ebx) & 0x7F) {
        // The width is 0 in text mode, and the maximum keeps the divisions below from dividing by
        // zero.
        uint32_t w = std::max(vga.width, 1u);
        set_low_word(registers.ecx, static_cast<uint16_t>(vga.display_start % w));
        set_low_word(registers.edx, static_cast<uint16_t>(vga.display_start / w));
        vbe_answer(registers, true);
        return;
    }
    // The picture at the old start is saved before the start moves, so shown_frame holds what was
    // on display until this call.
    if (vga.frame_buffer != 0 && vga.width != 0) {
        std::vector<uint8_t> view(std::size_t{vga.width} * vga.height);
        copy_from_guest(context, vga.frame_buffer + vga.display_start, view);
        vga.shown_frame = std::move(view);
    }
    // One byte is one pixel: row 400, column 0 at width 640 is 256000, which the query above turns
    // back into column 0, row 400.
    vga.display_start = uint32_t{low_word(registers.edx)} * vga.width + low_word(registers.ecx);
    count_vga_frame(host);
    vbe_answer(registers, true);
}

bool vbe_function(CpuContext& context, BiosRegisters& registers) {
    VgaState& vga = context.host->vga;
    switch (low_byte(registers.eax)) {
    case 0x00:
        controller_information(context, registers);
        vbe_answer(registers, true);
        return true;
    case 0x01: {
        const VbeMode* mode = find_vbe_mode(low_word(registers.ecx) & 0x1FF);
        if (mode)
            mode_information(context, registers.buffer, *mode);
        vbe_answer(registers, mode != nullptr);
        return true;
    }
    case 0x02: {
        uint16_t bx = low_word(registers.ebx);
        // Bit 14, the request for the linear buffer, is dropped, while bit 15 passes through
        // because set_video_mode reads it: 0xC101 becomes 0x8101, mode 101h with its contents
        // kept.
        bool set = set_video_mode(context, bx & 0xBFFF) || set_video_mode(context, bx);
        vbe_answer(registers, set);
        return true;
    }
    case 0x03:
        set_low_word(registers.ebx, vga.mode);
        vbe_answer(registers, true);
        return true;
    case 0x05:
        set_bank(context, registers);
        return true;
    case 0x06:
        set_low_word(registers.ebx, static_cast<uint16_t>(vga.width));
        set_low_word(registers.ecx, static_cast<uint16_t>(vga.width));
        // Width 640 gives 6553 lines. In text mode the divisor is 1, and the cap keeps the result
        // within 16 bits.
        set_low_word(registers.edx, static_cast<uint16_t>(std::min(
                                        frame_buffer_size / std::max(vga.width, 1u), 0xFFFFu)));
        vbe_answer(registers, true);
        return true;
    case 0x07:
        display_start(context, registers);
        return true;
    case 0x08:
        // Whatever width is asked for, the answer is 6 bits a colour, matching the mask in
        // load_dac.
        set_high_byte(registers.ebx, 6);
        vbe_answer(registers, true);
        return true;
    case 0x09:
        // The records here are blue, green, red and a padding byte, hence the reversed order and
        // the stride of 4.
        if (!(low_byte(registers.ebx) & 0x7F)) {
            load_dac(context, low_word(registers.edx), low_word(registers.ecx), registers.buffer, 4,
                     {2, 1, 0});
        }
        vbe_answer(registers, true);
        return true;
    case 0x0A:
        vbe_answer(registers, false);
        return true;
    default:
        return false;
    }
}

} // namespace

bool set_video_mode(CpuContext& context, uint16_t mode) {
    HostState& host = *context.host;
    VgaState& vga = host.vga;
    // Done before the mode is looked up, so a refused mode leaves planar mode as well.
    host.planar = false;
    vga.shown_frame.reset();
    if (mode == 0x13) {
        vga.mode = 0x13;
        vga.width = 320;
        vga.height = 200;
        vga.frame_buffer = vga_window_start;
        vga.display_start = 0;
        vga.registers.clear();
        // The fields below mirror these registers for the byte paths and have to be reset together
        // with them.
        vga.registers.set(sequencer_data_port, 0x02, 15);
        vga.registers.set(sequencer_data_port, 0x04, 0x0E);
        vga.map_mask = 15;
        vga.bit_mask = 0xFF;
        vga.read_plane = 0;
        vga.write_mode_1 = false;
        // With no planes vga_store_plain declines, until planar mode allocates them again.
        vga.planes.clear();
        fill_guest(context, vga_window_start, 0, vga_window_size);
        return true;
    }
    if (mode == 3 || mode == 0x83) {
        // frame_buffer keeps its old value in text mode, so code that needs a picture has to test
        // the width or the mode as well.
        vga.mode = 3;
        vga.width = 0;
        vga.height = 0;
        return true;
    }
    const VbeMode* vbe = find_vbe_mode(mode & 0x1FF);
    if (!vbe)
        return false;
    vga.mode = vbe->number;
    vga.width = vbe->width;
    vga.height = vbe->height;
    vga.bank = 0;
    vga.display_start = 0;
    vga.frame_buffer = ensure_vbe_buffer(context);
    // Both VBE modes share the buffer, so bit 15 can carry a picture over from one mode to the
    // next.
    if (!(mode & 0x8000))
        fill_guest(context, vga.frame_buffer, 0, frame_buffer_size);
    // What the window holds now (the last mode's picture) is not the game's drawing.
    const uint8_t* window = context.memory + vga_window_start;
    vga.window_copy.assign(window, window + vga_window_size);
    return true;
}

bool video_bios_interrupt(CpuContext& context, BiosRegisters& registers) {
    VgaState& vga = context.host->vga;
    uint16_t ax = low_word(registers.eax);
    uint8_t al = low_byte(registers.eax);
    switch (high_byte(registers.eax)) {
    case 0x00:
        // AL alone can name 3, 83h or 13h but no VBE mode. The result is dropped, as this call
        // reports no status.
        set_video_mode(context, al);
        return true;
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x06:
    case 0x09:
    case 0x0E:
        return true;
    case 0x0F:
        set_high_byte(registers.eax, 0x50);
        // Just the low byte fits, so VBE mode 101h reads as 01h.
        set_low_byte(registers.eax, static_cast<uint8_t>(vga.mode));
        return true;
    case 0x10:
        if (al == 0x12) {
            load_dac(context, low_word(registers.ebx), low_word(registers.ecx), registers.buffer, 3,
                     {0, 1, 2});
        }
        return true;
    case 0x11:
        // The answer is 16 bytes a character and the last row's number, 24, for 25 rows.
        if (ax != 0x1130)
            return false;
        set_low_word(registers.ecx, 16);
        set_low_byte(registers.edx, 24);
        return true;
    case 0x12:
        if (low_byte(registers.ebx) != 0x10)
            return false;
        set_low_word(registers.ebx, 3);
        set_low_word(registers.ecx, 0);
        return true;
    case 0x1A:
        if (ax != 0x1A00)
            return false;
        // AL = 1Ah tells the caller that the function is supported, and 8 in BL names a colour VGA
        // display.
        set_low_word(registers.eax, 0x001A);
        set_low_word(registers.ebx, 8);
        return true;
    case 0x4F:
        if (al > 0x0A || al == 0x04)
            return false;
        return vbe_function(context, registers);
    default:
        return false;
    }
}

uint32_t map_vbe_frame_buffer(CpuContext& context, uint32_t physical) {
    // The unsigned subtraction tests both ends at once: 0xA0000 wraps to 0x200A0000 and is
    // returned unchanged, while 0xE0010000 becomes the buffer's address plus 0x10000.
    if (physical - frame_buffer_physical >= frame_buffer_size)
        return physical;
    return ensure_vbe_buffer(context) + (physical - frame_buffer_physical);
}

} // namespace recomp
