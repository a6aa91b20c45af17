/*
 * Builds host paths out of untrusted relative names, and converts paths to and from UTF-8.
 * join_inside cuts the name at each slash, passes every part through is_safe_name_component,
 * appends it, and finally compares the whole result with the folder. The work is on text alone:
 * the disk is not consulted, so links already inside the folder are not noticed.
 */
#include "disc/src/safe_path.h"

#include <array>

namespace recomp::disc {

namespace {

// Bytes outside a to z pass unchanged whatever the locale, which leaves UTF-8 sequences intact.
char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only the first argument is folded, so the second must already be in upper case.
bool equals_upper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_upper(text[i]) != upper[i])
            return false;
    }
    return true;
}

bool is_windows_device_name(std::string_view name) {
    // The device names also apply with any extension and with trailing blanks or dots, which
    // Windows drops.
    std::string_view stem = name.substr(0, name.find('.'));
    // "nul .txt" is cut to "nul " at the dot and to "nul" here, which then matches NUL.
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    static constexpr std::array plain{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : plain) {
        if (equals_upper(stem, device))
            return true;
    }
    if (stem.size() == 4 &&
        (equals_upper(stem.substr(0, 3), "COM") || equals_upper(stem.substr(0, 3), "LPT"))) {
        char digit = stem[3];
        return digit >= '0' && digit <= '9';
    }
    // COM and LPT with superscript digits one to three (UTF-8 of U+00B9, U+00B2, U+00B3).
    if (stem.size() == 5 &&
        (equals_upper(stem.substr(0, 3), "COM") || equals_upper(stem.substr(0, 3), "LPT"))) {
        // Plain char may be signed, in which case 0xC2 would compare as a negative number without
        // the cast.
        auto lead = static_cast<unsigned char>(stem[3]);
        auto trail = static_cast<unsigned char>(stem[4]);
        return lead == 0xC2 && (trail == 0xB9 || trail == 0xB2 || trail == 0xB3);
    }
    return false;
}

} // namespace

bool is_safe_name_component(std::string_view name, NameRules rules) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // would be refused as control bytes.
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        switch (c) {
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
        case '/':
        case '\\':
            return false;
        default:
            break;
        }
    }
    if (rules == NameRules::Windows && is_windows_device_name(name))
        return false;
    return true;
}

std::optional<std::filesystem::path> join_inside(const std::filesystem::path& folder,
                                                 std::string_view relative, NameRules rules) {
    std::filesystem::path result = folder;
    std::size_t at = 0;
    bool any = false;
    // The test includes the end position, so "a/" yields "a" and then an empty part, which is
    // refused. An empty name is refused the same way.
    while (at <= relative.size()) {
        std::size_t end = relative.find('/', at);
        if (end == std::string_view::npos)
            end = relative.size();
        std::string_view part = relative.substr(at, end - at);
        if (!is_safe_name_component(part, rules))
            return std::nullopt;
        // Appending an absolute path would replace the folder; a checked part has no slash,
        // backslash or colon, so it can only extend it.
        result /= path_from_text(part);
        any = true;
        at = end + 1;
    }
    if (!any)
        return std::nullopt;
    auto inside = result.lexically_normal().lexically_relative(folder.lexically_normal());
    if (inside.empty() || *inside.begin() == "..")
        return std::nullopt;
    return result;
}

std::filesystem::path path_from_text(std::string_view text) {
    // A char8_t string makes path read the bytes as UTF-8 rather than in the system's narrow
    // encoding.
    std::u8string utf8(text.begin(), text.end());
    return std::filesystem::path(utf8);
}

std::string path_text(const std::filesystem::path& path) {
    std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

} // namespace recomp::disc
