// kernel32's string, code page and locale functions for one fixed locale: U.S. English, code
// pages 1252 and 437 by number, and Latin-1 for every conversion between 8-bit and 16-bit text.
#include "host/kernel32/kernel32.h"

#include "cpu/memory.h"
#include "host/kernel32/guest_files.h"
#include "host/mod/host_state.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace recomp::kernel32 {

namespace {

constexpr uint32_t whole_string = 0xFFFFFFFF;
constexpr uint32_t lcmap_lowercase = 0x100;
constexpr uint32_t lcmap_uppercase = 0x200;

// The bytes of an 8-bit guest string before its NUL; the read stops at the top of the guest
// space.
std::vector<uint8_t> string_bytes(CpuContext& context, uint32_t address) {
    std::vector<uint8_t> bytes;
    if (address == 0)
        return bytes;
    for (uint64_t at = address; at < 0x100000000ull; ++at) {
        uint8_t byte = read_u8(context, static_cast<uint32_t>(at));
        if (byte == 0)
            break;
        bytes.push_back(byte);
    }
    return bytes;
}

std::vector<uint16_t> wide_string_units(CpuContext& context, uint32_t address) {
    std::vector<uint16_t> units;
    if (address == 0)
        return units;
    for (uint64_t at = address; at + 1 < 0x100000000ull; at += 2) {
        uint16_t unit = read_u16(context, static_cast<uint32_t>(at));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return units;
}

// A counted run: count bytes from the address, the terminator included when count is -1.
// Counts below -1 mean nothing and are refused. The run never passes the top of the guest space.
std::optional<std::vector<uint8_t>> counted_bytes(CpuContext& context, uint32_t address,
                                                  uint32_t count) {
    if (count == whole_string) {
        auto bytes = string_bytes(context, address);
        bytes.push_back(0);
        return bytes;
    }
    if (count >= 0x80000000u)
        return std::nullopt;
    uint64_t end = std::min<uint64_t>(uint64_t{address} + count, 0x100000000ull);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(end - address));
    copy_from_guest(context, address, bytes);
    return bytes;
}

std::optional<std::vector<uint16_t>> counted_units(CpuContext& context, uint32_t address,
                                                   uint32_t count) {
    if (count == whole_string) {
        auto units = wide_string_units(context, address);
        units.push_back(0);
        return units;
    }
    if (count >= 0x80000000u)
        return std::nullopt;
    uint64_t end = std::min<uint64_t>(uint64_t{address} + 2ull * count, 0x100000000ull);
    std::vector<uint16_t> units(static_cast<std::size_t>((end - address) / 2));
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = read_u16(context, address + static_cast<uint32_t>(2 * i));
    return units;
}

void write_bytes(CpuContext& context, uint32_t address, std::span<const uint8_t> bytes) {
    copy_to_guest(context, address, bytes);
}

void write_units(CpuContext& context, uint32_t address, std::span<const uint16_t> units) {
    for (std::size_t i = 0; i < units.size(); ++i)
        write_u16(context, address + static_cast<uint32_t>(2 * i), units[i]);
}

uint8_t latin1_lower(uint8_t c) {
    if ((c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<uint8_t>(c + 0x20);
    return c;
}

template <typename Unit>
Unit map_case(Unit c, uint32_t flags) {
    if (flags & lcmap_uppercase)
        return (c >= 0x61 && c <= 0x7A) ? static_cast<Unit>(c - 0x20) : c;
    if (flags & lcmap_lowercase)
        return (c >= 0x41 && c <= 0x5A) ? static_cast<Unit>(c + 0x20) : c;
    return c;
}

// One string of CompareStringA read from guest memory a piece at a time, so that its count never
// sizes a host buffer: count bytes, or up to the NUL with a count of -1. It stops at the top of
// the guest space.
class GuestRun {
public:
    GuestRun(CpuContext& context, uint32_t address, uint32_t count)
        : m_context(context), m_at(address), m_to_nul(count == whole_string) {
        m_end = m_to_nul ? (address == 0 ? address : 0x100000000ull)
                         : std::min<uint64_t>(uint64_t{address} + count, 0x100000000ull);
    }

    std::optional<uint8_t> next_byte() {
        if (m_next == m_size && !fill())
            return std::nullopt;
        return m_piece[m_next++];
    }

private:
    bool fill() {
        if (m_at >= m_end)
            return false;
        m_size = static_cast<std::size_t>(std::min<uint64_t>(m_end - m_at, m_piece.size()));
        copy_from_guest(m_context, static_cast<uint32_t>(m_at), std::span(m_piece.data(), m_size));
        m_at += m_size;
        m_next = 0;
        if (m_to_nul) {
            auto nul = std::find(m_piece.begin(), m_piece.begin() + m_size, uint8_t{0});
            if (nul != m_piece.begin() + m_size) {
                m_size = static_cast<std::size_t>(nul - m_piece.begin());
                m_end = m_at;
            }
        }
        return m_size != 0;
    }

    CpuContext& m_context;
    uint64_t m_at;
    uint64_t m_end;
    bool m_to_nul;
    std::array<uint8_t, 4096> m_piece{};
    std::size_t m_size = 0;
    std::size_t m_next = 0;
};

uint32_t insufficient_buffer(CpuContext& context) {
    return fail_with(context, error_insufficient_buffer);
}

} // namespace

uint16_t character_class(uint16_t c) {
    if (c > 0xFF)
        return 0x200;
    if (c >= 0x30 && c <= 0x39)
        return 0x284;
    if (c >= 0x41 && c <= 0x46)
        return 0x381;
    if (c >= 0x47 && c <= 0x5A)
        return 0x301;
    if (c >= 0x61 && c <= 0x66)
        return 0x382;
    if (c >= 0x67 && c <= 0x7A)
        return 0x302;
    if (c == 0x20)
        return 0x248;
    if (c >= 0x09 && c <= 0x0D)
        return 0x228;
    if (c <= 0x1F || c == 0x7F)
        return 0x220;
    if (c < 0x7F)
        return 0x210;
    return 0x200;
}

uint32_t lstrlen_a(CpuContext& context, uint32_t text) {
    return static_cast<uint32_t>(string_bytes(context, text).size());
}

uint32_t lstrcpy_a(CpuContext& context, uint32_t destination, uint32_t source) {
    auto bytes = string_bytes(context, source);
    bytes.push_back(0);
    write_bytes(context, destination, bytes);
    return destination;
}

uint32_t lstrcat_a(CpuContext& context, uint32_t destination, uint32_t source) {
    auto bytes = string_bytes(context, source);
    bytes.push_back(0);
    auto length = static_cast<uint32_t>(string_bytes(context, destination).size());
    write_bytes(context, destination + length, bytes);
    return destination;
}

uint32_t compare_string_a(CpuContext& context, uint32_t, uint32_t flags, uint32_t first,
                          uint32_t first_count, uint32_t second, uint32_t second_count) {
    if ((first_count >= 0x80000000u && first_count != whole_string) ||
        (second_count >= 0x80000000u && second_count != whole_string))
        return fail_with(context, error_invalid_parameter);
    GuestRun a(context, first, first_count);
    GuestRun b(context, second, second_count);
    for (;;) {
        auto x = a.next_byte();
        auto y = b.next_byte();
        if (!x || !y)
            return !x && !y ? 2 : !x ? 1 : 3;
        if (flags & 1) {
            x = latin1_lower(*x);
            y = latin1_lower(*y);
        }
        if (*x != *y)
            return *x < *y ? 1 : 3;
    }
}

uint32_t lc_map_string_a(CpuContext& context, uint32_t, uint32_t flags, uint32_t source,
                         uint32_t count, uint32_t destination, uint32_t destination_count) {
    auto bytes = counted_bytes(context, source, count);
    if (!bytes)
        return fail_with(context, error_invalid_parameter);
    auto size = static_cast<uint32_t>(bytes->size());
    if (destination_count == 0 || size == 0)
        return size;
    if (destination_count < size)
        return insufficient_buffer(context);
    for (auto& byte : *bytes)
        byte = map_case(byte, flags);
    write_bytes(context, destination, *bytes);
    return size;
}

uint32_t lc_map_string_w(CpuContext& context, uint32_t, uint32_t flags, uint32_t source,
                         uint32_t count, uint32_t destination, uint32_t destination_count) {
    auto units = counted_units(context, source, count);
    if (!units)
        return fail_with(context, error_invalid_parameter);
    auto size = static_cast<uint32_t>(units->size());
    if (destination_count == 0 || size == 0)
        return size;
    if (destination_count < size)
        return insufficient_buffer(context);
    for (auto& unit : *units)
        unit = map_case(unit, flags);
    write_units(context, destination, *units);
    return size;
}

uint32_t get_string_type_a(CpuContext& context, uint32_t, uint32_t, uint32_t source, uint32_t count,
                           uint32_t classes) {
    auto bytes = counted_bytes(context, source, count);
    if (!bytes)
        return fail_with(context, error_invalid_parameter);
    for (std::size_t i = 0; i < bytes->size(); ++i)
        write_u16(context, classes + static_cast<uint32_t>(2 * i), character_class((*bytes)[i]));
    return 1;
}

uint32_t get_string_type_w(CpuContext& context, uint32_t, uint32_t source, uint32_t count,
                           uint32_t classes) {
    auto units = counted_units(context, source, count);
    if (!units)
        return fail_with(context, error_invalid_parameter);
    for (std::size_t i = 0; i < units->size(); ++i)
        write_u16(context, classes + static_cast<uint32_t>(2 * i), character_class((*units)[i]));
    return 1;
}

uint32_t multi_byte_to_wide_char(CpuContext& context, uint32_t, uint32_t, uint32_t source,
                                 uint32_t count, uint32_t destination, uint32_t destination_count) {
    auto bytes = counted_bytes(context, source, count);
    if (!bytes)
        return fail_with(context, error_invalid_parameter);
    auto size = static_cast<uint32_t>(bytes->size());
    if (destination_count == 0)
        return size;
    if (destination_count < size)
        return insufficient_buffer(context);
    std::vector<uint16_t> units(bytes->begin(), bytes->end());
    write_units(context, destination, units);
    return size;
}

uint32_t wide_char_to_multi_byte(CpuContext& context, uint32_t, uint32_t, uint32_t source,
                                 uint32_t count, uint32_t destination, uint32_t destination_count,
                                 uint32_t, uint32_t) {
    auto units = counted_units(context, source, count);
    if (!units)
        return fail_with(context, error_invalid_parameter);
    auto size = static_cast<uint32_t>(units->size());
    if (destination_count == 0)
        return size;
    if (destination_count < size)
        return insufficient_buffer(context);
    std::vector<uint8_t> bytes;
    bytes.reserve(units->size());
    for (uint16_t unit : *units)
        bytes.push_back(static_cast<uint8_t>(unit));
    write_bytes(context, destination, bytes);
    return size;
}

uint32_t get_acp(CpuContext&) {
    return 1252;
}

uint32_t get_oemcp(CpuContext&) {
    return 437;
}

uint32_t get_cp_info(CpuContext& context, uint32_t, uint32_t info) {
    fill_guest(context, info, 0, 18);
    write_u32(context, info, 1);
    write_u8(context, info + 4, '?');
    return 1;
}

uint32_t get_user_default_lcid(CpuContext&) {
    return 1033;
}

uint32_t get_locale_info(CpuContext& context, uint32_t, uint32_t, uint32_t, uint32_t) {
    context.host->last_error = 1;
    return 0;
}

} // namespace recomp::kernel32
