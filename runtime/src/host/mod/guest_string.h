#pragma once

#include "cpu/context.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace recomp {

// Guest 8-bit text is Latin-1, guest wide text 16-bit units; both end at their first zero. Host
// text is UTF-8. Reads wrap at 2^32 like every guest access.

// The string at the address up to its first zero byte; address 0 gives "".
std::string read_guest_string(CpuContext& context, uint32_t address);

// As read_guest_string, but no more than max_characters characters are read.
std::string read_guest_string_prefix(CpuContext& context, uint32_t address,
                                     uint32_t max_characters);

// The wide string at the address; each unit of 0xD800..0xDFFF becomes '?'. Address 0 gives "".
std::string read_guest_wide_string(CpuContext& context, uint32_t address);

// A wide string read no further than `end` (exclusive), with the address just past its zero unit.
struct BoundedWideString {
    std::string text;
    uint32_t next = 0;
};

// As read_guest_wide_string, but the string and its zero unit must lie whole below `end`; none
// when they don't. For data of a known size, such as a resource.
std::optional<BoundedWideString> read_guest_wide_string_within(CpuContext& context,
                                                               uint32_t address, uint32_t end);

// Writes one byte per character (the low 8 bits of its code) and a zero byte: exactly
// (characters + 1) bytes. Bytes that aren't valid UTF-8 are taken as Latin-1 characters.
void write_guest_string(CpuContext& context, uint32_t address, std::string_view text);

// Writes one unit per character (the low 16 bits of its code) and a zero unit.
void write_guest_wide_string(CpuContext& context, uint32_t address, std::string_view text);

// Each byte becomes the character of that code.
std::string latin1_to_string(std::span<const uint8_t> bytes);
std::string latin1_to_string(std::string_view bytes);

// The DOS print string: the bytes before the first '$', at most `count` of them.
std::string read_dollar_string(CpuContext& context, uint32_t address, uint32_t count);

} // namespace recomp
