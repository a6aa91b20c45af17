/*
 * Keeps the keys bound to the actions of hotkey_table and turns them into settings text and back.
 * Readers get a copy from hotkey_bindings, which falls back to the table's defaults while the
 * stored list has a different length. A change travels the other way as a whole list:
 * parse_hotkey_setting decodes a line, set_hotkey edits a copy and store_hotkey_bindings swaps it
 * in. hotkey_settings_text writes values in the form that key_of_value reads.
 */
#include "host/hotkeys/hotkeys.h"

#include "sys/host_files.h"
#include "sys/sdl3.h"
#include "sys/sdl3_abi.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace recomp {

namespace {

// The one lock of the bindings; it is held only to copy or replace them.
std::mutex bindings_mutex;
std::vector<uint32_t> stored_bindings;

HotkeyBindings default_bindings() {
    HotkeyBindings keys{};
    for (std::size_t i = 0; i < hotkey_table.size(); ++i)
        keys[i] = hotkey_table[i].default_key;
    return keys;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::optional<uint32_t> digit_value(char c, uint32_t base) {
    uint32_t value = 0;
    if (c >= '0' && c <= '9')
        value = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'z')
        value = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'Z')
        value = uint32_t(c - 'A' + 10);
    else
        return std::nullopt;
    if (value >= base)
        return std::nullopt;
    return value;
}

// An unsigned 32-bit number: an optional '+', then at least one digit; none on overflow.
std::optional<uint32_t> parse_number(std::string_view text, uint32_t base) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        auto digit = digit_value(c, base);
        if (!digit)
            return std::nullopt;
        // The value was at most 2^32 - 1 before this step, so 64 bits hold the product and the
        // check below catches the overflow: 4294967295 passes, 4294967296 doesn't.
        value = value * base + *digit;
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return uint32_t(value);
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The key a setting value names; none leaves the binding as it is.
std::optional<uint32_t> key_of_value(std::string_view value) {
    value = trimmed(value);
    if (value.empty() || equals_ignoring_case(value, "none"))
        return 0;
    // F followed by a number from 1 to 12 is a function key: "F11" gives 0x4000003A + 10 =
    // 0x40000044. A lone "f" has no number and falls through to the single letters, while "F13"
    // ends with no key.
    if (value.front() == 'F' || value.front() == 'f') {
        auto number = parse_number(value.substr(1), 10);
        if (number && *number >= 1 && *number <= 12)
            return sdlk_f1 + *number - 1;
    }
    if (value.starts_with("0x")) {
        auto number = parse_number(value.substr(2), 16);
        // Zero is refused because 0 means unbound, which only "none" or an empty value may ask
        // for.
        if (number && *number != 0)
            return number;
        return std::nullopt;
    }
    if (value.size() == 1) {
        char c = value.front();
        // Letters are stored in lowercase, as SDL's keycodes have them, so "W" and "w" both give
        // 119.
        if (is_letter(c))
            return uint32_t(uint8_t(lower(c)));
        if (is_digit(c))
            return uint32_t(uint8_t(c));
    }
    return std::nullopt;
}

} // namespace

HotkeyBindings hotkey_bindings() {
    std::lock_guard lock(bindings_mutex);
    if (stored_bindings.size() != hotkey_table.size())
        return default_bindings();
    HotkeyBindings keys{};
    std::copy(stored_bindings.begin(), stored_bindings.end(), keys.begin());
    return keys;
}

void store_hotkey_bindings(std::span<const uint32_t> keys) {
    // The copy is made before the lock is taken, and the old list, by then in replacement, is
    // freed after the lock is released.
    std::vector<uint32_t> replacement(keys.begin(), keys.end());
    std::lock_guard lock(bindings_mutex);
    stored_bindings.swap(replacement);
}

void set_hotkey(std::size_t index, uint32_t key) {
    HotkeyBindings keys = hotkey_bindings();
    if (index >= keys.size())
        return;
    // The displaced action gets this action's old key: with F10 and F11 bound, giving F11 to index
    // 0 leaves F11 and F10. Key 0 skips the search because several actions may be unbound at once.
    if (key != 0) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) {
                keys[i] = keys[index];
                break;
            }
        }
    }
    keys[index] = key;
    store_hotkey_bindings(keys);
}

bool parse_hotkey_setting(std::string_view name, std::string_view value) {
    constexpr std::string_view prefix = "hotkey.";
    if (!name.starts_with(prefix))
        return false;
    std::string_view action = name.substr(prefix.size());
    for (std::size_t i = 0; i < hotkey_table.size(); ++i) {
        if (action != hotkey_table[i].name)
            continue;
        if (auto key = key_of_value(value))
            set_hotkey(i, *key);
        return true;
    }
    // The prefix alone claims the line, so an action the table lacks is still reported as handled.
    return true;
}

std::string hotkey_key_name(uint32_t key) {
    if (key == 0)
        return "none";
    if (key >= sdlk_f1 && key <= sdlk_f12)
        return fmt::format("F{}", key - sdlk_f1 + 1);
    if (key >= 'a' && key <= 'z')
        return std::string(1, char(key - 'a' + 'A'));
    if (key >= '0' && key <= '9')
        return std::string(1, char(key));
    return fmt::format("{:#x}", key);
}

std::string sdl_key_name(uint32_t key) {
    if (key == 0)
        return "None";
    std::string name = hotkey_key_name(key);
    // Only keys without a short name go to SDL, so the library isn't loaded here for the rest, and
    // the hexadecimal name is the fallback when loading or naming fails.
    if (!name.starts_with("0x"))
        return name;
    auto sdl3 = sys::load_sdl3();
    if (!sdl3)
        return name;
    auto get_key_name =
        sys::sdl3_function<std::remove_pointer_t<SDL_GetKeyName_fn>>(*sdl3, "SDL_GetKeyName");
    const char* sdl_name = get_key_name(key);
    if (sdl_name == nullptr || *sdl_name == '\0')
        return name;
    return sys::utf8_replacing_invalid(sdl_name);
}

std::string hotkey_settings_text() {
    HotkeyBindings keys = hotkey_bindings();
    std::string text;
    for (std::size_t i = 0; i < hotkey_table.size(); ++i)
        text += fmt::format("hotkey.{}={}\n", hotkey_table[i].name, hotkey_key_name(keys[i]));
    return text;
}

} // namespace recomp
