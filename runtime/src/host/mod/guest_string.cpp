/*
 * Text crosses between guest memory and host strings here. Reading turns each guest byte or 16-bit
 * unit into a character code and appends it as UTF-8; writing decodes UTF-8 one character at a
 * time and stores the low bits of each code. Both directions share one encoder and one decoder, so
 * the loops differ only in unit size and in what ends them. Writers take no buffer size: the
 * caller must have room for the text and its terminator.
 */
#include "host/mod/guest_string.h"

#include "cpu/memory.h"

#include <limits>

namespace recomp {

namespace {

// Encodes one code in one to four bytes. The Latin-1 byte 0xE9 takes the second branch and becomes
// 0xC3 0xA9. Callers must replace surrogates first, since they aren't rejected here.
void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The code of the character at text[at], moving `at` past it. A byte that doesn't start a
// well-formed sequence stands for itself, so host text that isn't UTF-8 still round-trips.
uint32_t next_code(std::string_view text, std::size_t& at) {
    auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    // The sequence length that the lead byte announces, 0 if it can't start one. 0xC0 and 0xC1 are
    // left out because they could only begin overlong forms, and 0xF5 upwards because they would
    // exceed 0x10FFFF.
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    // ASCII, an invalid lead and a sequence cut off by the end of the text all take one byte as it
    // stands.
    if (length <= 1 || at + length > text.size()) {
        ++at;
        return lead;
    }
    // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For
    // 0xC3 0xA9 that gives 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
    uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        uint8_t next = byte(at + i);
        // Only the lead is consumed, so the byte that broke the sequence is decoded afresh by the
        // next call and no character is lost.
        if ((next & 0xC0) != 0x80) {
            ++at;
            return lead;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // Well-formed bytes can still encode a forbidden value: 0xE0 0x80 0x80 decodes to 0, which
    // needs one byte. Length 2 needs no test, as its smallest lead 0xC2 already gives 0x80.
    bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF) {
        ++at;
        return lead;
    }
    at += length;
    return code;
}

// A 16-bit unit; the one that starts at the last address wraps to address 0.
uint16_t read_unit(CpuContext& context, uint32_t address) {
    if (address == 0xFFFFFFFF) [[unlikely]]
        return static_cast<uint16_t>(read_u8(context, address) | read_u8(context, 0) << 8);
    return read_u16(context, address);
}

void write_unit(CpuContext& context, uint32_t address, uint16_t unit) {
    // Little-endian across the wrap: the low byte goes to the last address, the high byte to
    // address 0.
    if (address == 0xFFFFFFFF) [[unlikely]] {
        write_u8(context, address, static_cast<uint8_t>(unit));
        write_u8(context, 0, static_cast<uint8_t>(unit >> 8));
        return;
    }
    write_u16(context, address, unit);
}

} // namespace

std::string read_guest_string_prefix(CpuContext& context, uint32_t address,
                                     uint32_t max_characters) {
    std::string text;
    if (address == 0)
        return text;
    // The limit counts guest characters, not host bytes: 80 characters above 0x7F give 160 bytes
    // of UTF-8.
    for (uint32_t i = 0; i < max_characters; ++i) {
        uint8_t byte = read_u8(context, address + i);
        if (byte == 0)
            break;
        append_utf8(text, byte);
    }
    return text;
}

std::string read_guest_string(CpuContext& context, uint32_t address) {
    return read_guest_string_prefix(context, address, std::numeric_limits<uint32_t>::max());
}

std::string read_guest_wide_string(CpuContext& context, uint32_t address) {
    std::string text;
    if (address == 0)
        return text;
    // At most 2^31 units fit before the address wraps back onto the string's start.
    for (uint32_t i = 0; i < 0x80000000u; ++i) {
        uint16_t unit = read_unit(context, address + 2 * i);
        if (unit == 0)
            break;
        append_utf8(text, unit >= 0xD800 && unit <= 0xDFFF ? '?' : unit);
    }
    return text;
}

std::optional<BoundedWideString> read_guest_wide_string_within(CpuContext& context,
                                                               uint32_t address, uint32_t end) {
    BoundedWideString out;
    // Counted in 64 bits so that at + 2 can't wrap below `end`: at 0xFFFFFFFE it is 0x100000000
    // and the loop stops. With five bytes left, units are read at offsets 0 and 2 but not at 4,
    // which would cross the end.
    for (uint64_t at = address; at + 2 <= end; at += 2) {
        uint16_t unit = read_unit(context, static_cast<uint32_t>(at));
        if (unit == 0) {
            out.next = static_cast<uint32_t>(at + 2);
            return out;
        }
        append_utf8(out.text, unit >= 0xD800 && unit <= 0xDFFF ? '?' : unit);
    }
    // The text gathered so far is dropped. An address at or past `end` arrives here without any
    // read.
    return std::nullopt;
}

void write_guest_string(CpuContext& context, uint32_t address, std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // The cast keeps the low byte: the two host bytes of U+00E9 become the single byte 0xE9,
        // while U+20AC becomes 0xAC.
        write_u8(context, address, static_cast<uint8_t>(next_code(text, at)));
        ++address;
    }
    write_u8(context, address, 0);
}

void write_guest_wide_string(CpuContext& context, uint32_t address, std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // One unit even for codes above 0xFFFF, so no surrogate pairs are made: U+1F600 is stored
        // as 0xF600.
        write_unit(context, address, static_cast<uint16_t>(next_code(text, at)));
        address += 2;
    }
    write_unit(context, address, 0);
}

std::string latin1_to_string(std::span<const uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (uint8_t byte : bytes)
        append_utf8(text, byte);
    return text;
}

std::string latin1_to_string(std::string_view bytes) {
    return latin1_to_string(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// A zero byte is ordinary text here and address 0 is read like any other; only '$' or the count
// ends the string.
std::string read_dollar_string(CpuContext& context, uint32_t address, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t byte = read_u8(context, address + i);
        if (byte == '$')
            break;
        append_utf8(text, byte);
    }
    return text;
}

} // namespace recomp
