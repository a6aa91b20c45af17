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

// Passed as a count, this asks for the length to be found from the terminator. It is tested before
// the range check because it would otherwise fall among the refused counts.
constexpr uint32_t whole_string = 0xFFFFFFFF;
constexpr uint32_t lcmap_lowercase = 0x100;
constexpr uint32_t lcmap_uppercase = 0x200;

// The bytes of an 8-bit guest string before its NUL; the read stops at the top of the guest
// space.
std::vector<uint8_t> string_bytes(CpuContext& context, uint32_t address) {
    std::vector<uint8_t> bytes;
    // A null address reads as an empty string, so lstrlen_a gives 0 for it and lstrcpy_a from it
    // writes a single NUL.
    if (address == 0)
        return bytes;
    // The counter has 64 bits so that it can reach 0x100000000 and end the loop; a 32-bit one
    // would wrap to address 0 and read on from there.
    for (uint64_t at = address; at < 0x100000000ull; ++at) {
        uint8_t byte = read_u8(context, static_cast<uint32_t>(at));
        if (byte == 0)
            break;
        bytes.push_back(byte);
    }
    return bytes;
}

// The characters of a counted guest run, read a piece at a time so that no count sizes a host
// buffer: count characters from the address, or with a count of -1 those before the terminator,
// and the terminator too when it counts. Counts below -1 mean nothing and are refused. The run
// never passes the top of the guest space.
template <typename Unit>
class CountedRun {
public:
    // The most characters held on the host at once. Longer runs take several rounds.
    static constexpr std::size_t piece = 4096;

    CountedRun(CpuContext& context, uint32_t address, uint32_t count, bool terminator_counts)
        : m_context(context), m_address(address) {
        // Whole characters between the address and the top of the guest space. At 0xFFFFFFFD a
        // 16-bit run has room for 3 / 2 = 1 unit. The sum needs 64 bits, since address 0 with
        // bytes gives 0x100000000.
        uint64_t room = (0x100000000ull - address) / sizeof(Unit);
        if (count == whole_string) {
            // A null address has no characters, but the terminator is still added when it counts,
            // so such a run has size 1 and reads as a lone zero.
            m_in_memory = address == 0 ? 0 : length_to_terminator(room);
            m_terminator = terminator_counts;
        } else if (count < 0x80000000u) {
            // An explicit count is cut to the room, and m_terminator stays false: a zero inside
            // the run is an ordinary character and none is added after it.
            m_in_memory = static_cast<uint32_t>(std::min<uint64_t>(count, room));
        } else {
            m_valid = false;
        }
    }

    // Callers test this before they use the run. A refused count leaves the size at 0, which would
    // otherwise look like an empty string.
    bool valid() const { return m_valid; }

    uint32_t size() const { return m_in_memory + (m_terminator ? 1 : 0); }

    // Characters [at, at + out.size()) of the run.
    void read(uint32_t at, std::span<Unit> out) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            uint32_t index = at + static_cast<uint32_t>(i);
            // Positions past the characters in memory give zero. This supplies the counted
            // terminator without reading it from the guest, so a string that runs up to the top of
            // the space still ends in one.
            out[i] = index < m_in_memory ? unit_at(index) : Unit{0};
        }
    }

private:
    Unit unit_at(uint32_t index) {
        uint32_t address = m_address + index * static_cast<uint32_t>(sizeof(Unit));
        if constexpr (sizeof(Unit) == 1)
            return read_u8(m_context, address);
        else
            return read_u16(m_context, address);
    }

    // Counts characters, not bytes. The room is tested before the read, so an unterminated string
    // stops at the top rather than wrapping to address 0.
    uint32_t length_to_terminator(uint64_t room) {
        uint32_t length = 0;
        while (length < room && unit_at(length) != 0)
            ++length;
        return length;
    }

    CpuContext& m_context;
    uint32_t m_address;
    uint32_t m_in_memory = 0;
    bool m_terminator = false;
    bool m_valid = true;
};

// Calls the visitor with each piece of the run in order, and the index of its first character.
template <typename Unit, typename Visitor>
void for_each_piece(CountedRun<Unit>& run, Visitor visit) {
    // One buffer serves all the pieces. The visitor may change it in place, as the case mapping
    // does, but must not keep the span after it returns.
    std::array<Unit, CountedRun<Unit>::piece> piece{};
    for (uint32_t at = 0; at < run.size();) {
        // The last piece takes what is left: 5000 characters arrive as 4096 at index 0 and then
        // 904 at index 4096.
        auto size = static_cast<std::size_t>(std::min<uint32_t>(run.size() - at, piece.size()));
        std::span<Unit> part(piece.data(), size);
        run.read(at, part);
        visit(at, part);
        at += static_cast<uint32_t>(size);
    }
}

void write_bytes(CpuContext& context, uint32_t address, std::span<const uint8_t> bytes) {
    copy_to_guest(context, address, bytes);
}

void write_units(CpuContext& context, uint32_t address, std::span<const uint16_t> units) {
    for (std::size_t i = 0; i < units.size(); ++i)
        write_u16(context, address + static_cast<uint32_t>(2 * i), units[i]);
}

uint8_t latin1_lower(uint8_t c) {
    // Covers A to Z and the accented capitals 0xC0 to 0xDE, so 0xC9 becomes 0xE9. 0xD7 is the
    // multiplication sign in Latin-1 and has no lower case, so it is left out.
    if ((c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<uint8_t>(c + 0x20);
    return c;
}

// Maps ASCII letters only, so accented letters pass unchanged here although latin1_lower folds
// them for comparisons. With both flags set, upper case wins; with neither, the text is copied as
// it is.
template <typename Unit>
Unit map_case(Unit c, uint32_t flags) {
    if (flags & lcmap_uppercase)
        return (c >= 0x61 && c <= 0x7A) ? static_cast<Unit>(c - 0x20) : c;
    if (flags & lcmap_lowercase)
        return (c >= 0x41 && c <= 0x5A) ? static_cast<Unit>(c + 0x20) : c;
    return c;
}

uint32_t insufficient_buffer(CpuContext& context) {
    return fail_with(context, error_insufficient_buffer);
}

} // namespace

// Gives the class bits of one character. The order of the tests matters, as later ranges lean on
// earlier ones: tab to carriage return must be taken before the general control range, and the
// last test below 0x7F means punctuation only because digits, letters and space are already gone.
uint16_t character_class(uint16_t c) {
    if (c > 0xFF)
        return 0x200;
    if (c >= 0x30 && c <= 0x39)
        return 0x284;
    // A to F differ from G to Z by the bit 0x80, which the digits carry too: it marks hexadecimal
    // digits. The lower-case ranges split the same way.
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
    // 0x80 to 0xFF get only the bit that all the classes share, so accented letters are not
    // reported as letters.
    return 0x200;
}

uint32_t lstrlen_a(CpuContext& context, uint32_t text) {
    return static_cast<uint32_t>(string_bytes(context, text).size());
}

// The source is read whole, with its terminator added, before anything is written, so the two
// strings may overlap.
uint32_t lstrcpy_a(CpuContext& context, uint32_t destination, uint32_t source) {
    auto bytes = string_bytes(context, source);
    bytes.push_back(0);
    write_bytes(context, destination, bytes);
    return destination;
}

uint32_t lstrcat_a(CpuContext& context, uint32_t destination, uint32_t source) {
    // The source is taken before the destination changes, so a string can be appended to itself:
    // "ab" becomes "abab". Reading while writing would overwrite the terminator that ends the
    // source.
    auto bytes = string_bytes(context, source);
    bytes.push_back(0);
    auto length = static_cast<uint32_t>(string_bytes(context, destination).size());
    write_bytes(context, destination + length, bytes);
    return destination;
}

// Returns 1, 2 or 3 for less, equal or greater, and keeps 0 for failure. The order is that of the
// byte values: "a" against "B" gives 3, but with bit 0 of the flags both are lowered first and it
// gives 1.
uint32_t compare_string_a(CpuContext& context, uint32_t, uint32_t flags, uint32_t first,
                          uint32_t first_count, uint32_t second, uint32_t second_count) {
    // The terminator is left out of both runs, so a string measured by its NUL equals the same
    // text passed with an explicit count.
    CountedRun<uint8_t> a(context, first, first_count, false);
    CountedRun<uint8_t> b(context, second, second_count, false);
    if (!a.valid() || !b.valid())
        return fail_with(context, error_invalid_parameter);
    std::array<uint8_t, CountedRun<uint8_t>::piece> a_piece{}, b_piece{};
    // Only the shared length is compared byte by byte. The first difference settles the result,
    // and the rest of both strings is not looked at.
    uint32_t common = std::min(a.size(), b.size());
    for (uint32_t at = 0; at < common;) {
        auto size = std::min<std::size_t>(common - at, a_piece.size());
        a.read(at, std::span(a_piece.data(), size));
        b.read(at, std::span(b_piece.data(), size));
        for (std::size_t i = 0; i < size; ++i) {
            uint8_t x = a_piece[i], y = b_piece[i];
            if (flags & 1) {
                x = latin1_lower(x);
                y = latin1_lower(y);
            }
            if (x != y)
                return x < y ? 1 : 3;
        }
        at += static_cast<uint32_t>(size);
    }
    // With the shared part equal, the longer string is the greater: "abc" against "abcd" gives 1.
    return a.size() == b.size() ? 2 : a.size() < b.size() ? 1 : 3;
}

// Maps the case of a run into the destination and returns its size in characters. Since a count of
// -1 includes the terminator, "abc" gives 4. Each piece is read before it is written and no
// character changes size, so source and destination may be the same buffer.
uint32_t lc_map_string_a(CpuContext& context, uint32_t, uint32_t flags, uint32_t source,
                         uint32_t count, uint32_t destination, uint32_t destination_count) {
    CountedRun<uint8_t> run(context, source, count, true);
    if (!run.valid())
        return fail_with(context, error_invalid_parameter);
    uint32_t size = run.size();
    // A destination count of 0 asks for the size needed, and nothing is written. An empty run also
    // returns 0 here, without setting an error.
    if (destination_count == 0 || size == 0)
        return size;
    // The size is checked before the first piece goes out, so a short buffer is left untouched
    // rather than partly filled.
    if (destination_count < size)
        return insufficient_buffer(context);
    for_each_piece(run, [&](uint32_t at, std::span<uint8_t> bytes) {
        for (auto& byte : bytes)
            byte = map_case(byte, flags);
        write_bytes(context, destination + at, bytes);
    });
    return size;
}

uint32_t lc_map_string_w(CpuContext& context, uint32_t, uint32_t flags, uint32_t source,
                         uint32_t count, uint32_t destination, uint32_t destination_count) {
    CountedRun<uint16_t> run(context, source, count, true);
    if (!run.valid())
        return fail_with(context, error_invalid_parameter);
    uint32_t size = run.size();
    if (destination_count == 0 || size == 0)
        return size;
    if (destination_count < size)
        return insufficient_buffer(context);
    for_each_piece(run, [&](uint32_t at, std::span<uint16_t> units) {
        for (auto& unit : units)
            unit = map_case(unit, flags);
        // Sizes and counts are in 16-bit units while guest addresses are in bytes, hence the
        // factor of 2.
        write_units(context, destination + 2 * at, units);
    });
    return size;
}

// Serves both widths of the string type functions: each character, whatever its own size, gets one
// 16-bit class. "A1" with a count of -1 writes 0x381, 0x284 and then 0x220 for the terminator. No
// output size is passed, so the caller must have room for the whole run.
template <typename Unit>
uint32_t write_classes(CpuContext& context, uint32_t source, uint32_t count, uint32_t classes) {
    CountedRun<Unit> run(context, source, count, true);
    if (!run.valid())
        return fail_with(context, error_invalid_parameter);
    for_each_piece(run, [&](uint32_t at, std::span<Unit> characters) {
        for (std::size_t i = 0; i < characters.size(); ++i)
            write_u16(context, classes + 2 * (at + static_cast<uint32_t>(i)),
                      character_class(characters[i]));
    });
    return 1;
}

// This form takes one more leading argument than the wide one, so their parameter lists cannot be
// exchanged. The unnamed arguments are ignored, and character classes of the one kind are written
// for any request.
uint32_t get_string_type_a(CpuContext& context, uint32_t, uint32_t, uint32_t source, uint32_t count,
                           uint32_t classes) {
    return write_classes<uint8_t>(context, source, count, classes);
}

uint32_t get_string_type_w(CpuContext& context, uint32_t, uint32_t source, uint32_t count,
                           uint32_t classes) {
    return write_classes<uint16_t>(context, source, count, classes);
}

// Each byte becomes one unit of the same value, whatever code page is asked for, so the size in
// characters is known before converting. A destination count of 0 returns that size, which lets
// the guest allocate first and call again.
uint32_t multi_byte_to_wide_char(CpuContext& context, uint32_t, uint32_t, uint32_t source,
                                 uint32_t count, uint32_t destination, uint32_t destination_count) {
    CountedRun<uint8_t> run(context, source, count, true);
    if (!run.valid())
        return fail_with(context, error_invalid_parameter);
    uint32_t size = run.size();
    if (destination_count == 0)
        return size;
    if (destination_count < size)
        return insufficient_buffer(context);
    for_each_piece(run, [&](uint32_t at, std::span<uint8_t> bytes) {
        std::array<uint16_t, CountedRun<uint8_t>::piece> units{};
        // The bytes are unsigned, so they widen with zeros: 0xE9 becomes 0x00E9, not 0xFFE9.
        std::copy(bytes.begin(), bytes.end(), units.begin());
        write_units(context, destination + 2 * at, std::span(units.data(), bytes.size()));
    });
    return size;
}

uint32_t wide_char_to_multi_byte(CpuContext& context, uint32_t, uint32_t, uint32_t source,
                                 uint32_t count, uint32_t destination, uint32_t destination_count,
                                 uint32_t, uint32_t) {
    CountedRun<uint16_t> run(context, source, count, true);
    if (!run.valid())
        return fail_with(context, error_invalid_parameter);
    uint32_t size = run.size();
    if (destination_count == 0)
        return size;
    if (destination_count < size)
        return insufficient_buffer(context);
    for_each_piece(run, [&](uint32_t at, std::span<uint16_t> units) {
        std::array<uint8_t, CountedRun<uint16_t>::piece> bytes{};
        // Only the low byte is kept, so units above 0xFF lose their upper half: 0x0141 becomes
        // 0x41. No substitute character is written, and the last two arguments are ignored.
        for (std::size_t i = 0; i < units.size(); ++i)
            bytes[i] = static_cast<uint8_t>(units[i]);
        write_bytes(context, destination + at, std::span(bytes.data(), units.size()));
    });
    return size;
}

uint32_t get_acp(CpuContext&) {
    return 1252;
}

uint32_t get_oemcp(CpuContext&) {
    return 437;
}

uint32_t get_cp_info(CpuContext& context, uint32_t, uint32_t info) {
    // The whole structure is cleared first, so the lead-byte table is empty, which agrees with the
    // one-byte characters reported next.
    fill_guest(context, info, 0, 18);
    write_u32(context, info, 1);
    write_u8(context, info + 4, '?');
    return 1;
}

uint32_t get_user_default_lcid(CpuContext&) {
    return 1033;
}

// Fails for every request, with 1 as the last error, and leaves the guest's buffer alone.
uint32_t get_locale_info(CpuContext& context, uint32_t, uint32_t, uint32_t, uint32_t) {
    context.host->last_error = 1;
    return 0;
}

} // namespace recomp::kernel32
