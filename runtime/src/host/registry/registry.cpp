/*
 * Keeps a registry as one flat map from lower-case full names to typed bytes, and mirrors it to a
 * text file. Loading puts the profile's defaults in first and then lets the file's lines overwrite
 * them; saving formats the whole map and replaces the file. Paths and value names go through the
 * same lower-casing as the map's keys, so a lookup is a plain byte comparison. The open handles
 * only supply the parent path that a subkey or value name is joined to.
 */
#include "host/registry/registry_state.h"

#include "sys/ascii.h"
#include "sys/file_sync.h"
#include "sys/host_files.h"

#include <fmt/format.h>

namespace recomp {

namespace {

// A hexadecimal digit, or a "+" before one, as the file's byte pairs allow it.
std::optional<uint8_t> hex_digit(char32_t c) {
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// The low digit must be a real digit in both forms, so it is checked first. "a7" gives 0xA7, "+7"
// gives 7, and "7+" gives none.
std::optional<uint8_t> hex_pair(char32_t high, char32_t low) {
    auto l = hex_digit(low);
    if (!l)
        return std::nullopt;
    if (high == '+')
        return *l;
    auto h = hex_digit(high);
    if (!h)
        return std::nullopt;
    return static_cast<uint8_t>(*h << 4 | *l);
}

// Code points of valid UTF-8 text.
std::u32string code_points(std::string_view text) {
    std::u32string points;
    for (std::size_t at = 0; at < text.size();) {
        auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte tells the sequence's length, and the mask keeps its payload bits. C3 A9
        // has length 2 and mask 0x1F: 3 << 6 | 0x29 is U+00E9. This holds only for valid UTF-8,
        // which parse_registry_text checks beforehand.
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
            point = point << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        points.push_back(point);
        at += length;
    }
    return points;
}

// Pairs are counted in code points, not bytes. An unpaired last point is dropped, so "0aff1" gives
// 0A FF; empty text gives an empty vector, which is a valid value and not a failure.
std::optional<std::vector<uint8_t>> decode_hex(std::string_view text) {
    auto points = code_points(text);
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; 2 * i + 2 <= points.size(); ++i) {
        auto byte = hex_pair(points[2 * i], points[2 * i + 1]);
        if (!byte)
            return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

// Only the two ends are trimmed; backslashes inside the path stay as they are.
std::string_view trim_backslashes(std::string_view text) {
    while (!text.empty() && text.front() == '\\')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '\\')
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string registry_lower(std::string_view text) {
    std::string lower(text);
    for (std::size_t i = 0; i < lower.size(); ++i) {
        auto byte = static_cast<unsigned char>(lower[i]);
        if (byte >= 'A' && byte <= 'Z') {
            lower[i] = static_cast<char>(byte + 0x20);
            continue;
        }
        // U+00C0..U+00DE except U+00D7 are C3 80..C3 9E in UTF-8.
        if (byte == 0xC3 && i + 1 < lower.size()) {
            // Adding 0x20 to the second byte gives the small letter: C3 89 becomes C3 A9. The
            // result is at most 0xBE, still a continuation byte, so the text keeps its length and
            // stays valid.
            auto next = static_cast<unsigned char>(lower[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
                lower[i + 1] = static_cast<char>(next + 0x20);
            // Steps over the second byte, which has been dealt with here.
            ++i;
        }
    }
    return lower;
}

std::optional<uint32_t> parse_registry_number(std::string_view text) {
    return sys::parse_decimal_u32(text);
}

// "dword:5" becomes type 4 (REG_DWORD) with the bytes 05 00 00 00, low byte first. When the number
// after the prefix doesn't parse, the whole text, prefix included, becomes a string.
RegistryValue registry_default_value(std::string_view text) {
    constexpr std::string_view dword_prefix = "dword:";
    if (text.starts_with(dword_prefix)) {
        if (auto number = parse_registry_number(text.substr(dword_prefix.size()))) {
            uint32_t n = *number;
            return {4,
                    {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                     static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)}};
        }
    }
    // Type 1 is REG_SZ. The closing zero belongs to the data, so "ab" has a size of 3.
    RegistryValue value{1, std::vector<uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    return value;
}

void parse_registry_text(std::string_view text, std::map<std::string, RegistryValue>& values) {
    // Text that comes back changed held something invalid.
    if (sys::utf8_replacing_invalid(text) != text)
        return;
    while (!text.empty()) {
        std::string_view line = text;
        auto end = text.find('\n');
        // A last line without a line feed is still read; emptying the text then ends the loop.
        if (end == std::string_view::npos) {
            text = {};
        } else {
            line = text.substr(0, end);
            text.remove_prefix(end + 1);
        }
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The first "=" ends the name and the first ":" after it ends the type: "a\b=4:05000000"
        // gives the name "a\b", type 4 and four bytes.
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        auto name = line.substr(0, equals);
        auto rest = line.substr(equals + 1);
        auto colon = rest.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto data = decode_hex(rest.substr(colon + 1));
        if (!data)
            continue;
        auto type = parse_registry_number(rest.substr(0, colon));
        if (!type)
            continue;
        // Replaces what is there, so the file wins over a default and a later line over an earlier
        // one.
        values[registry_lower(name)] = RegistryValue{*type, std::move(*data)};
    }
}

std::string format_registry_text(const std::map<std::string, RegistryValue>& values) {
    std::string text;
    for (const auto& [name, value] : values) {
        std::string hex;
        hex.reserve(value.data.size() * 2);
        for (uint8_t byte : value.data)
            hex += fmt::format("{:02x}", byte);
        // The type is written in decimal, as parse_registry_text reads it back.
        text += fmt::format("{}={}:{}\n", name, value.type, hex);
    }
    return text;
}

RegistryState load_registry(const std::filesystem::path& game_folder,
                            std::span<const RegistryDefault> defaults) {
    RegistryState registry;
    registry.file_path = sys::join_name(game_folder, sys::host_name_from_utf8(registry_file_name));
    // The defaults must go in before the file is parsed, or they would undo the settings saved in
    // it.
    for (const auto& entry : defaults)
        registry.values[registry_lower(entry.full_value_name)] =
            registry_default_value(entry.value);
    auto contents = sys::read_whole_file(registry.file_path);
    // When the file can't be read, the variant holds no bytes and the defaults stand alone.
    if (auto* bytes = std::get_if<std::vector<uint8_t>>(&contents)) {
        std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        parse_registry_text(text, registry.values);
    }
    return registry;
}

bool save_registry(const RegistryState& registry) {
    auto text = format_registry_text(registry.values);
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Both this call and sync_folder answer with an error if there is one, so a result that holds
    // something means failure.
    if (sys::replace_file_contents(registry.file_path, bytes))
        return false;
    // The new file is on the disk; its name replaces the old one only once the folder is too.
    return !sys::sync_folder(registry.file_path.parent_path()).has_value();
}

// With a parent open as "software\x", the subkey "\Settings\" gives "software\x\settings" and an
// empty subkey gives the parent's own path. A parent that isn't open adds nothing in front.
std::string registry_key_path(const RegistryState& registry, uint32_t parent,
                              std::string_view subkey) {
    auto path = registry_lower(trim_backslashes(subkey));
    auto open = registry.open_keys.find(parent);
    if (open == registry.open_keys.end())
        return path;
    if (path.empty())
        return open->second;
    return fmt::format("{}\\{}", open->second, path);
}

std::string registry_value_name(const RegistryState& registry, uint32_t key,
                                std::string_view name) {
    auto open = registry.open_keys.find(key);
    std::string_view path = open == registry.open_keys.end() ? std::string_view{} : open->second;
    // The backslash is written even after an empty path, so a name under a handle that isn't open
    // starts with one.
    return fmt::format("{}\\{}", path, registry_lower(name));
}

bool registry_key_exists(const RegistryState& registry, std::string_view path) {
    // A created key may hold no value yet, so the map alone can't show that it exists.
    for (const auto& created : registry.created_keys) {
        if (created == path)
            return true;
    }
    // The closing backslash keeps "soft" from matching "software\x". Names sort by bytes, so if
    // any name starts with the prefix, the first one not below it does.
    auto prefix = fmt::format("{}\\", path);
    auto candidate = registry.values.lower_bound(prefix);
    return candidate != registry.values.end() && candidate->first.starts_with(prefix);
}

} // namespace recomp
