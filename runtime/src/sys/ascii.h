#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text rules that the file names, switches and settings of the game share: only the 26 ASCII
// letters fold, whatever else the text holds.
namespace recomp::sys {

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = ascii_lower(c);
    return lower;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

// An unsigned decimal number no greater than `largest`, with an optional leading "+": no "-", no
// blanks, not empty, no overflow. std::from_chars refuses the "+".
constexpr std::optional<std::uint64_t> parse_decimal_up_to(std::string_view text,
                                                           std::uint64_t largest) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (largest - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

constexpr std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
    auto value = parse_decimal_up_to(text, 0xFFFFFFFFu);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

constexpr std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
    return parse_decimal_up_to(text, ~std::uint64_t{0});
}

constexpr bool is_ascii_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The text without ASCII white space at either end.
constexpr std::string_view trim_ascii_white(std::string_view text) {
    while (!text.empty() && is_ascii_white(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ascii_white(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace recomp::sys
