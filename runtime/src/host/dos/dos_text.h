#pragma once

#include <string>
#include <string_view>

// Text as the DOS services see it: one character per code point, written to the guest as its
// low byte.
namespace recomp::dos_text {

// The code points of UTF-8 text; a byte that starts no valid sequence is taken as the Latin-1
// character of that code, as write_guest_string takes it.
inline std::u32string code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        unsigned char lead = byte(at);
        std::size_t count = lead >= 0xF0 && lead <= 0xF4   ? 4
                            : lead >= 0xE0 && lead <= 0xEF ? 3
                            : lead >= 0xC2 && lead <= 0xDF ? 2
                                                           : 1;
        char32_t value = count == 4 ? lead & 0x07 : count == 3 ? lead & 0x0F : lead & 0x1F;
        bool valid = count > 1 && at + count <= text.size();
        for (std::size_t i = 1; valid && i < count; ++i) {
            if ((byte(at + i) & 0xC0) != 0x80)
                valid = false;
            else
                value = (value << 6) | (byte(at + i) & 0x3F);
        }
        char32_t minimum = count == 4 ? 0x10000 : count == 3 ? 0x800 : 0x80;
        if (valid && value >= minimum && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
            out.push_back(value);
            at += count;
        } else {
            out.push_back(lead);
            ++at;
        }
    }
    return out;
}

// The Unicode White_Space characters.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

constexpr char32_t ascii_upper(char32_t c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

} // namespace recomp::dos_text
