#pragma once

#include <cstdint>
#include <optional>

namespace recomp {

// The DirectInput key code (set-1 make code, plus 0x80 for the keys with the 0xE0 prefix) of an
// SDL scancode.
std::optional<uint8_t> scancode_to_dik(uint32_t scancode);

// The Windows virtual key of an SDL keycode. Keypad keys and punctuation have none.
std::optional<uint32_t> keycode_to_vk(uint32_t keycode);

} // namespace recomp
