#include "host/input/keys.h"

#include <array>

namespace recomp {

namespace {

// By SDL scancode from 4 (A) to 100 (non-US backslash); 0 for none.
constexpr std::array<uint8_t, 97> codes_from_a = {
    // A to Z
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45,
    21, 44,
    // 1 to 9, 0
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // Return, Escape, Backspace, Tab, Space, minus, equals, brackets, backslash, non-US hash,
    // semicolon, apostrophe, grave, comma, period, slash, Caps Lock
    28, 1, 14, 15, 57, 12, 13, 26, 27, 43, 43, 39, 40, 41, 51, 52, 53, 58,
    // F1 to F12
    59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88,
    // Print Screen, Scroll Lock, Pause, Insert, Home, Page Up, Delete, End, Page Down, the arrows
    183, 70, 197, 210, 199, 201, 211, 207, 209, 205, 203, 208, 200,
    // Num Lock and the keypad: divide, multiply, minus, plus, Enter, 1 to 9, 0, period
    69, 181, 55, 74, 78, 156, 79, 80, 81, 75, 76, 77, 71, 72, 73, 82, 83,
    // non-US backslash
    86};

// Left Ctrl, Shift, Alt, GUI, then the right ones, from scancode 224.
constexpr std::array<uint8_t, 8> modifier_codes = {29, 42, 56, 219, 157, 54, 184, 220};

constexpr uint32_t scancode_mask = 0x40000000;

} // namespace

std::optional<uint8_t> scancode_to_dik(uint32_t scancode) {
    if (scancode >= 4 && scancode < 4 + codes_from_a.size())
        return codes_from_a[scancode - 4];
    if (scancode >= 224 && scancode < 224 + modifier_codes.size())
        return modifier_codes[scancode - 224];
    return std::nullopt;
}

std::optional<uint32_t> keycode_to_vk(uint32_t key) {
    if (key >= 'a' && key <= 'z')
        return key - 'a' + 'A';
    if (key >= '0' && key <= '9')
        return key;
    switch (key) {
    case 8:
    case 9:
    case 13:
    case 27:
    case 32:
        return key;
    case 127:
        return 46;
    case scancode_mask | 0x49:
        return 45;
    case scancode_mask | 0x4A:
        return 36;
    case scancode_mask | 0x4B:
        return 33;
    case scancode_mask | 0x4D:
        return 35;
    case scancode_mask | 0x4E:
        return 34;
    case scancode_mask | 0x4F:
        return 39;
    case scancode_mask | 0x50:
        return 37;
    case scancode_mask | 0x51:
        return 40;
    case scancode_mask | 0x52:
        return 38;
    case scancode_mask | 0xE0:
    case scancode_mask | 0xE4:
        return 17;
    case scancode_mask | 0xE1:
    case scancode_mask | 0xE5:
        return 16;
    case scancode_mask | 0xE2:
    case scancode_mask | 0xE6:
        return 18;
    default:
        break;
    }
    // F1 to F12: the keycode's low byte + 54.
    if (key >= (scancode_mask | 0x3A) && key <= (scancode_mask | 0x45))
        return (key & 0xFF) + 54;
    return std::nullopt;
}

} // namespace recomp
