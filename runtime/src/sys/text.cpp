/*
 * Converts text between UTF-8 and UTF-16, checks UTF-8 and splits it at Unicode white space.
 * Everything that reads UTF-8 steps through it with decode_utf8, advancing by the length it
 * reports even after a malformed sequence, so each loop makes progress. The UTF-16 readers share
 * one loop and differ only in what an unpaired surrogate becomes. No state is kept between calls.
 */
#include "sys/platform.h"

namespace recomp::sys {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

// Decodes one UTF-8 sequence at text[at]; none when it is malformed, and then `length` is how
// many bytes to skip.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t at, std::size_t& length) {
    // A plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests below.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    length = 1;
    if (lead < 0x80)
        return lead;
    std::size_t count;
    char32_t value;
    char32_t minimum;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of values below
    // 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < count; ++i) {
        if (at + i >= text.size() || (byte(at + i) & 0xC0) != 0x80) {
            // Skips the lead and the continuation bytes accepted so far, but not the byte that
            // failed: in E2 82 41 the length is 2, and 41 is then decoded as 'A'.
            length = i;
            return std::nullopt;
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    length = count;
    // Catches overlong forms, such as E0 80 80, which gives 0 where three bytes need at least
    // 0x800. The whole sequence is skipped here.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return value;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

enum class UnpairedSurrogate { Replace, Refuse, Keep };

// Returns nullopt only under Refuse, so callers passing another mode may dereference the result
// unchecked.
std::optional<std::string> utf16_to_utf8(std::u16string_view text, UnpairedSurrogate unpaired) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (unpaired == UnpairedSurrogate::Refuse)
                return std::nullopt;
            if (unpaired == UnpairedSurrogate::Replace)
                unit = replacement_character;
        }
        // Under Keep, a lone D800 is written as ED A0 80, which decode_utf8 rejects.
        append_utf8(out, unit);
    }
    return out;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length;
        if (!decode_utf8(bytes, at, length))
            return false;
        at += length;
    }
    return true;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length;
        char32_t c = decode_utf8(text, at, length).value_or(replacement_character);
        at += length;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    return *utf16_to_utf8(text, UnpairedSurrogate::Replace);
}

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text) {
    return utf16_to_utf8(text, UnpairedSurrogate::Refuse);
}

std::string utf16_to_utf8_keeping_surrogates(std::u16string_view text) {
    return *utf16_to_utf8(text, UnpairedSurrogate::Keep);
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The pieces are views into the caller's text, which must outlive them. Runs of white space yield
// no empty pieces, and malformed bytes stay within the piece around them.
std::vector<std::string_view> split_at_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 1;
        auto c = decode_utf8(text, at, length);
        if (c && is_white_space(*c)) {
            if (at > start)
                pieces.push_back(text.substr(start, at - start));
            start = at + length;
        }
        at += length;
    }
    if (at > start)
        pieces.push_back(text.substr(start, at - start));
    return pieces;
}

} // namespace recomp::sys
