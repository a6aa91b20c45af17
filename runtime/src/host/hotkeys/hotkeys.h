#pragma once

// The two keys that belong to the system rather than to the game: the frame-time overlay and
// fullscreen. The bindings are the only input state shared between threads: the launcher writes
// them on the first thread, the game thread reads them on every key event.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace recomp {

struct HotkeyAction {
    std::string_view name;  // as in the settings file, after "hotkey."
    std::string_view label; // as the launcher shows it
    uint32_t default_key = 0;
};

inline constexpr std::size_t hotkey_stats = 0;
inline constexpr std::size_t hotkey_fullscreen = 1;

inline constexpr uint32_t sdlk_f1 = 0x4000003A;
inline constexpr uint32_t sdlk_f12 = 0x40000045;

// In index order.
inline constexpr std::array<HotkeyAction, 2> hotkey_table = {{
    {"stats", "Frame counter", 0x40000043},   // F10
    {"fullscreen", "Fullscreen", 0x40000044}, // F11
}};

// One SDL keycode per action, in table order; 0 is unbound.
using HotkeyBindings = std::array<uint32_t, hotkey_table.size()>;

// A copy of the bindings; the defaults until a list of exactly two keys is stored.
HotkeyBindings hotkey_bindings();

// Replaces the stored list.
void store_hotkey_bindings(std::span<const uint32_t> keys);

// Binds the key to the action. An action that already had the key takes the old key of `index`
// instead, so no key ever serves both.
void set_hotkey(std::size_t index, uint32_t key);

// Offers a settings line: false when the name isn't a hotkey setting. Malformed values leave the
// binding as it was.
bool parse_hotkey_setting(std::string_view name, std::string_view value);

// The key as the settings file writes it: "none", "F1" to "F12", a letter or digit, else "0x" and
// the keycode in hexadecimal.
std::string hotkey_key_name(uint32_t key);

// The key as the player is shown it: "None", or the settings name, with SDL's own name for keys
// that have no short one.
std::string sdl_key_name(uint32_t key);

// The settings lines of both actions, each ended by a line feed.
std::string hotkey_settings_text();

} // namespace recomp
