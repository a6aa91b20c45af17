/*
 * Holds the guest memory accesses that are not inlined: the bytewise VGA path, accesses whose size
 * is known only at run time, and range copies and fills. The range helpers share for_each_stretch,
 * which cuts a range where it wraps and at the edges of the VGA window. Each helper supplies one
 * action for plain stretches, done in bulk, and one for window stretches, done byte by byte.
 */
#include "cpu/memory.h"

#include "host/vga/vga.h"

#include <algorithm>

namespace recomp {

// The address may run past the window's end, since only the start chose this path: a dword at
// 0xAFFFE also asks for 0xB0000 and 0xB0001. The cap of 8 keeps the shift below 64 bits.
uint64_t read_vga_window(CpuContext& context, uint32_t address, uint32_t count) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < count && i < 8; ++i)
        value |= uint64_t(vga_read_byte(context, address + i)) << (8 * i);
    return value;
}

void write_vga_window(CpuContext& context, uint32_t address, uint32_t count, uint64_t value) {
    for (uint32_t i = 0; i < count && i < 8; ++i)
        vga_write_byte(context, address + i, static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t read_guest_sized(CpuContext& context, uint32_t address, uint32_t size) {
    if (size == 1)
        return read_u8(context, address);
    if (size == 2)
        return read_u16(context, address);
    return read_u32(context, address);
}

// Narrow sizes keep only the low bytes of value, so stos can pass the whole of EAX.
void write_guest_sized(CpuContext& context, uint32_t address, uint32_t size, uint32_t value) {
    if (size == 1)
        return write_u8(context, address, static_cast<uint8_t>(value));
    if (size == 2)
        return write_u16(context, address, static_cast<uint16_t>(value));
    write_u32(context, address, value);
}

namespace {

constexpr uint64_t guest_space_size = 0x100000000;

// Splits count bytes from address into stretches in address order, wrapping at 2^32: plain
// memory goes to plain(offset, guest address, length), bytes that the VGA takes to
// window(offset, guest address, length). Offsets count from the start of the range.
template <typename Plain, typename Window>
void for_each_stretch(CpuContext& context, uint32_t address, uint64_t count, Plain&& plain,
                      Window&& window) {
    uint64_t done = 0;
    while (done < count) {
        uint32_t at = address + static_cast<uint32_t>(done);
        // Stopping at 2^32 makes the next round start at address 0: 5 bytes from 0xFFFFFFFE become
        // 2 there and 3 at address 0 with offset 2.
        uint64_t length = std::min(count - done, guest_space_size - at);
        if (context.host->planar) {
            uint64_t window_end = uint64_t(vga_window_start) + vga_window_size;
            if (in_vga_window(at)) {
                length = std::min(length, window_end - at);
                window(done, at, length);
                done += length;
                continue;
            }
            // A stretch starting below the window is cut at its edge: 4 bytes from 0x9FFFE become
            // 2 plain and 2 window bytes. One starting above it can run to 2^32.
            if (at < vga_window_start)
                length = std::min(length, uint64_t(vga_window_start - at));
        }
        plain(done, at, length);
        done += length;
    }
}

} // namespace

void copy_from_guest(CpuContext& context, uint32_t address, std::span<uint8_t> out) {
    for_each_stretch(
        context, address, out.size(),
        [&](uint64_t offset, uint32_t at, uint64_t length) {
            // memcpy requires that out doesn't overlap the guest bytes being read.
            std::memcpy(out.data() + offset, context.memory + at, length);
        },
        [&](uint64_t offset, uint32_t at, uint64_t length) {
            for (uint64_t i = 0; i < length; ++i)
                out[offset + i] = vga_read_byte(context, at + static_cast<uint32_t>(i));
        });
}

void copy_to_guest(CpuContext& context, uint32_t address, std::span<const uint8_t> in) {
    for_each_stretch(
        context, address, in.size(),
        [&](uint64_t offset, uint32_t at, uint64_t length) {
            std::memcpy(context.memory + at, in.data() + offset, length);
        },
        [&](uint64_t offset, uint32_t at, uint64_t length) {
            for (uint64_t i = 0; i < length; ++i)
                vga_write_byte(context, at + static_cast<uint32_t>(i), in[offset + i]);
        });
}

// A count above 2^32 wraps and writes some addresses more than once.
void fill_guest(CpuContext& context, uint32_t address, uint8_t value, uint64_t count) {
    for_each_stretch(
        context, address, count,
        [&](uint64_t, uint32_t at, uint64_t length) {
            std::memset(context.memory + at, value, length);
        },
        [&](uint64_t, uint32_t at, uint64_t length) {
            for (uint64_t i = 0; i < length; ++i)
                vga_write_byte(context, at + static_cast<uint32_t>(i), value);
        });
}

} // namespace recomp
