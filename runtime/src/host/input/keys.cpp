#include "host/input/keys.h"

#include <array>
#include <utility>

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

// Virtual keys by keycode: below 128, and by the low byte of keycodes with the scancode mask.
// 0 is none.
struct KeyTables {
    std::array<uint8_t, 128> plain{};
    std::array<uint8_t, 256> masked{};
};

constexpr KeyTables make_key_tables() {
    KeyTables tables;
    for (uint32_t c = 'a'; c <= 'z'; ++c)
        tables.plain[c] = uint8_t(c - 'a' + 'A');
    for (uint32_t c = '0'; c <= '9'; ++c)
        tables.plain[c] = uint8_t(c);
    for (uint32_t c : {8u, 9u, 13u, 27u, 32u})
        tables.plain[c] = uint8_t(c);
    tables.plain[127] = 46; // Delete
    // Insert, Home, Page Up, End, Page Down, Right, Left, Down, Up
    const std::pair<uint8_t, uint8_t> navigation[] = {{0x49, 45}, {0x4A, 36}, {0x4B, 33},
                                                      {0x4D, 35}, {0x4E, 34}, {0x4F, 39},
                                                      {0x50, 37}, {0x51, 40}, {0x52, 38}};
    for (auto [low, vk] : navigation)
        tables.masked[low] = vk;
    // F1 to F12: the keycode's low byte + 54.
    for (uint32_t low = 0x3A; low <= 0x45; ++low)
        tables.masked[low] = uint8_t(low + 54);
    // Ctrl, Shift and Alt, left and right.
    const std::pair<uint8_t, uint8_t> modifiers[] = {{0xE0, 17}, {0xE4, 17}, {0xE1, 16},
                                                     {0xE5, 16}, {0xE2, 18}, {0xE6, 18}};
    for (auto [low, vk] : modifiers)
        tables.masked[low] = vk;
    return tables;
}

} // namespace

std::optional<uint8_t> scancode_to_dik(uint32_t scancode) {
    if (scancode >= 4 && scancode < 4 + codes_from_a.size())
        return codes_from_a[scancode - 4];
    if (scancode >= 224 && scancode < 224 + modifier_codes.size())
        return modifier_codes[scancode - 224];
    return std::nullopt;
}

std::optional<uint32_t> keycode_to_vk(uint32_t key) {
    static constexpr KeyTables tables = make_key_tables();
    uint8_t vk = 0;
    if (key < 128)
        vk = tables.plain[key];
    else if ((key & ~0xFFu) == scancode_mask)
        vk = tables.masked[key & 0xFF];
    if (vk == 0)
        return std::nullopt;
    return vk;
}

} // namespace recomp
