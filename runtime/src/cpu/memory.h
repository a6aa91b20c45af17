#pragma once

#include "cpu/context.h"
#include "host/mod/host_state.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

// Guest memory: one flat little-endian array of 2^32 bytes at CpuContext::memory. Every access,
// by translated and host code alike, follows the VGA-window rule: an access whose start address
// lies in 0xA0000..0xAFFFF while planar mode is on goes byte by byte through the VGA service;
// every other access is a plain load or store. Only the start address decides.
//
// A plain access of 2 to 8 bytes that starts near 0xFFFFFFFF runs into the 64 KiB guard that
// follows the reservation rather than wrapping to address 0. The range helpers below wrap.
namespace recomp {

static_assert(std::endian::native == std::endian::little, "guest memory is accessed in place");

inline constexpr uint32_t vga_window_start = 0xA0000;
inline constexpr uint32_t vga_window_size = 0x10000;

inline bool in_vga_window(uint32_t address) {
    return address - vga_window_start < vga_window_size;
}

// One unsigned comparison, then the planar flag only when the address is in the window.
inline bool is_window_access(const CpuContext& context, uint32_t address) {
    return in_vga_window(address) && context.host->planar;
}

// The byte-by-byte window path, lowest address first; count is 0 to 8. A read assembles the
// bytes little-endian; count 0 reads 0 and writes nothing.
uint64_t read_vga_window(CpuContext& context, uint32_t address, uint32_t count);
void write_vga_window(CpuContext& context, uint32_t address, uint32_t count, uint64_t value);
uint8_t vga_read_byte(CpuContext& context, uint32_t address);
void vga_write_byte(CpuContext& context, uint32_t address, uint8_t value);

// Size 1 and 2 read or write that many bytes (reads zero-extend), any other size 4 bytes.
uint32_t read_guest_sized(CpuContext& context, uint32_t address, uint32_t size);
void write_guest_sized(CpuContext& context, uint32_t address, uint32_t size, uint32_t value);

namespace detail {

template <typename T>
using GuestBits =
    std::conditional_t<sizeof(T) == 1, uint8_t,
                       std::conditional_t<sizeof(T) == 2, uint16_t,
                                          std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

// A write that starts in the window while planar mode is on. A byte store is the common planar
// write, and its usual case is done in place without a call.
template <typename T>
void write_planar(CpuContext& context, HostState& host, uint32_t address, T value) {
    if constexpr (sizeof(T) == 1) {
        auto byte = std::bit_cast<uint8_t>(value);
        if (!vga_store_plain(host.vga, address, byte))
            vga_write_byte(context, address, byte);
    } else {
        write_vga_window(context, address, sizeof(T), std::bit_cast<GuestBits<T>>(value));
    }
}

} // namespace detail

// Reads a value of 1, 2, 4 or 8 bytes at a guest address under the VGA-window rule.
template <typename T>
inline T read_guest(CpuContext& context, uint32_t address) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);
    // The window block is out of line as a whole, so that a plain access runs straight through.
    if (in_vga_window(address)) [[unlikely]] {
        if (context.host->planar) {
            auto bits =
                static_cast<detail::GuestBits<T>>(read_vga_window(context, address, sizeof(T)));
            return std::bit_cast<T>(bits);
        }
    }
    T value;
    std::memcpy(&value, context.memory + address, sizeof(T));
    return value;
}

template <typename T>
inline void write_guest(CpuContext& context, uint32_t address, T value) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);
    if (in_vga_window(address)) [[unlikely]] {
        if (context.host->planar) {
            detail::write_planar(context, *context.host, address, value);
            return;
        }
    }
    std::memcpy(context.memory + address, &value, sizeof(T));
}

inline uint8_t read_u8(CpuContext& context, uint32_t address) {
    return read_guest<uint8_t>(context, address);
}
inline uint16_t read_u16(CpuContext& context, uint32_t address) {
    return read_guest<uint16_t>(context, address);
}
inline uint32_t read_u32(CpuContext& context, uint32_t address) {
    return read_guest<uint32_t>(context, address);
}
inline uint64_t read_u64(CpuContext& context, uint32_t address) {
    return read_guest<uint64_t>(context, address);
}
inline float read_f32(CpuContext& context, uint32_t address) {
    return read_guest<float>(context, address);
}
inline double read_f64(CpuContext& context, uint32_t address) {
    return read_guest<double>(context, address);
}

inline void write_u8(CpuContext& context, uint32_t address, uint8_t value) {
    write_guest<uint8_t>(context, address, value);
}
inline void write_u16(CpuContext& context, uint32_t address, uint16_t value) {
    write_guest<uint16_t>(context, address, value);
}
inline void write_u32(CpuContext& context, uint32_t address, uint32_t value) {
    write_guest<uint32_t>(context, address, value);
}
inline void write_u64(CpuContext& context, uint32_t address, uint64_t value) {
    write_guest<uint64_t>(context, address, value);
}
inline void write_f32(CpuContext& context, uint32_t address, float value) {
    write_guest<float>(context, address, value);
}
inline void write_f64(CpuContext& context, uint32_t address, double value) {
    write_guest<double>(context, address, value);
}

// The same rule for code that keeps the memory base and the HostState in locals, as a translated
// function may from its entry on: both are fixed for the whole run, so a view taken once stays
// valid, and the compiler need not reload them from the context after every call.
class GuestMemory {
public:
    explicit GuestMemory(CpuContext& context)
        : m_context(context), m_base(context.memory), m_host(context.host) {}

    template <typename T>
    T read(uint32_t address) const {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);
        if (in_vga_window(address)) [[unlikely]] {
            if (m_host->planar) {
                auto bits = static_cast<detail::GuestBits<T>>(
                    read_vga_window(m_context, address, sizeof(T)));
                return std::bit_cast<T>(bits);
            }
        }
        T value;
        std::memcpy(&value, m_base + address, sizeof(T));
        return value;
    }

    template <typename T>
    void write(uint32_t address, T value) const {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);
        if (in_vga_window(address)) [[unlikely]] {
            if (m_host->planar) {
                detail::write_planar(m_context, *m_host, address, value);
                return;
            }
        }
        std::memcpy(m_base + address, &value, sizeof(T));
    }

private:
    CpuContext& m_context;
    uint8_t* m_base;
    HostState* m_host;
};

// Range helpers for host code that moves guest ranges (strings, buffers, file data). Each byte
// is one access under the VGA-window rule; the range wraps at 2^32 back to address 0, so no
// host access lands outside the reservation whatever address and length a guest passes.
void copy_from_guest(CpuContext& context, uint32_t address, std::span<uint8_t> out);
void copy_to_guest(CpuContext& context, uint32_t address, std::span<const uint8_t> in);
void fill_guest(CpuContext& context, uint32_t address, uint8_t value, uint64_t count);

} // namespace recomp
