// The key tables by name: SDL's scancode and keycode names against the kernel's set-1 codes
// (KEY_*) for the keys without a prefix, and DirectInput's and Windows' own names.
#include "runtime/host/dinput/header_macros.h"

#include "host/input/keys.h"

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <map>
#include <string>

namespace recomp {
namespace {

// Looks up a DIK_ or VK_ constant by name. The static map is filled from the file on the first
// call and shared by all later ones.
uint32_t macro(const std::string& name) {
    static const auto macros = testing::read_header_macros(HEADER_MACROS_FILE);
    return testing::header_macro(macros, name);
}

// SDL3 keeps SDL2's scancode and keycode numbers; the sheet's values agree.
TEST(KeyTables, SdlNumbersAreSdl3s) {
    // The tests below name keys by SDL2's constants while the tables take SDL3's numbers, so their
    // results mean something only as long as these pairs agree. Most keys without a character have
    // 0x40000000 plus the scancode as keycode, as F1 with 58 gives 0x4000003A; Delete is an
    // exception with 0x7F.
    const std::pair<uint32_t, uint32_t> same[] = {
        {SDL_SCANCODE_A, 4},
        {SDL_SCANCODE_1, 30},
        {SDL_SCANCODE_RETURN, 40},
        {SDL_SCANCODE_ESCAPE, 41},
        {SDL_SCANCODE_F1, 58},
        {SDL_SCANCODE_F10, 67},
        {SDL_SCANCODE_F11, 68},
        {SDL_SCANCODE_NONUSBACKSLASH, 100},
        {SDL_SCANCODE_LCTRL, 224},
        {SDL_SCANCODE_RGUI, 231},
        {SDLK_a, 0x61},
        {SDLK_F1, 0x4000003A},
        {SDLK_F12, 0x40000045},
        {SDLK_INSERT, 0x40000049},
        {SDLK_UP, 0x40000052},
        {SDLK_LCTRL, 0x400000E0},
        {SDLK_RALT, 0x400000E6},
        {SDLK_DELETE, 0x7F},
    };
    for (auto [sdl2, sdl3] : same)
        EXPECT_EQ(sdl2, sdl3);
}

TEST(KeyTables, ScancodesAgainstSetOneAndDirectInputCodes) {
    std::map<uint32_t, uint32_t> expected;
    // SDL numbers the letters by the alphabet but set 1 follows the rows of the keyboard: A is 30
    // and B is 48. The codes therefore have to be listed and cannot be counted up from KEY_A.
    const uint32_t letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    for (int i = 0; i < 26; ++i)
        expected[SDL_SCANCODE_A + i] = letters[i];
    // Zero comes last, as in SDL, where the scancode for 0 follows the one for 9.
    const uint32_t digits[] = {KEY_1, KEY_2, KEY_3, KEY_4, KEY_5,
                               KEY_6, KEY_7, KEY_8, KEY_9, KEY_0};
    for (int i = 0; i < 10; ++i)
        expected[SDL_SCANCODE_1 + i] = digits[i];
    // F1 to F10 are consecutive in set 1, but F11 and F12 were placed later, at 87 and 88.
    const uint32_t functions[] = {KEY_F1, KEY_F2, KEY_F3, KEY_F4,  KEY_F5,  KEY_F6,
                                  KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12};
    for (int i = 0; i < 12; ++i)
        expected[SDL_SCANCODE_F1 + i] = functions[i];
    // Set 1 counts the keypad from its top row, 7 8 9, while SDL starts at 1 and ends with 0.
    const uint32_t keypad[] = {KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4, KEY_KP5,
                               KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9, KEY_KP0};
    for (int i = 0; i < 10; ++i)
        expected[SDL_SCANCODE_KP_1 + i] = keypad[i];
    // The backslash key and the extra key of non-US keyboards share one code, so a code does not
    // always lead back to a single scancode.
    const std::pair<uint32_t, uint32_t> plain[] = {
        {SDL_SCANCODE_RETURN, KEY_ENTER},
        {SDL_SCANCODE_ESCAPE, KEY_ESC},
        {SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE},
        {SDL_SCANCODE_TAB, KEY_TAB},
        {SDL_SCANCODE_SPACE, KEY_SPACE},
        {SDL_SCANCODE_MINUS, KEY_MINUS},
        {SDL_SCANCODE_EQUALS, KEY_EQUAL},
        {SDL_SCANCODE_LEFTBRACKET, KEY_LEFTBRACE},
        {SDL_SCANCODE_RIGHTBRACKET, KEY_RIGHTBRACE},
        {SDL_SCANCODE_BACKSLASH, KEY_BACKSLASH},
        {SDL_SCANCODE_NONUSHASH, KEY_BACKSLASH},
        {SDL_SCANCODE_SEMICOLON, KEY_SEMICOLON},
        {SDL_SCANCODE_APOSTROPHE, KEY_APOSTROPHE},
        {SDL_SCANCODE_GRAVE, KEY_GRAVE},
        {SDL_SCANCODE_COMMA, KEY_COMMA},
        {SDL_SCANCODE_PERIOD, KEY_DOT},
        {SDL_SCANCODE_SLASH, KEY_SLASH},
        {SDL_SCANCODE_CAPSLOCK, KEY_CAPSLOCK},
        {SDL_SCANCODE_SCROLLLOCK, KEY_SCROLLLOCK},
        {SDL_SCANCODE_NUMLOCKCLEAR, KEY_NUMLOCK},
        {SDL_SCANCODE_KP_MULTIPLY, KEY_KPASTERISK},
        {SDL_SCANCODE_KP_MINUS, KEY_KPMINUS},
        {SDL_SCANCODE_KP_PLUS, KEY_KPPLUS},
        {SDL_SCANCODE_KP_PERIOD, KEY_KPDOT},
        {SDL_SCANCODE_NONUSBACKSLASH, KEY_102ND},
        {SDL_SCANCODE_LCTRL, KEY_LEFTCTRL},
        {SDL_SCANCODE_LSHIFT, KEY_LEFTSHIFT},
        {SDL_SCANCODE_LALT, KEY_LEFTALT},
        {SDL_SCANCODE_RSHIFT, KEY_RIGHTSHIFT},
    };
    for (auto [scancode, code] : plain)
        expected[scancode] = code;
    // The keys with the 0xE0 prefix have no set-1 number of their own in the kernel's table.
    const std::pair<uint32_t, const char*> extended[] = {
        {SDL_SCANCODE_PRINTSCREEN, "DIK_SYSRQ"}, {SDL_SCANCODE_PAUSE, "DIK_PAUSE"},
        {SDL_SCANCODE_INSERT, "DIK_INSERT"},     {SDL_SCANCODE_HOME, "DIK_HOME"},
        {SDL_SCANCODE_PAGEUP, "DIK_PRIOR"},      {SDL_SCANCODE_DELETE, "DIK_DELETE"},
        {SDL_SCANCODE_END, "DIK_END"},           {SDL_SCANCODE_PAGEDOWN, "DIK_NEXT"},
        {SDL_SCANCODE_RIGHT, "DIK_RIGHT"},       {SDL_SCANCODE_LEFT, "DIK_LEFT"},
        {SDL_SCANCODE_DOWN, "DIK_DOWN"},         {SDL_SCANCODE_UP, "DIK_UP"},
        {SDL_SCANCODE_KP_DIVIDE, "DIK_DIVIDE"},  {SDL_SCANCODE_KP_ENTER, "DIK_NUMPADENTER"},
        {SDL_SCANCODE_LGUI, "DIK_LWIN"},         {SDL_SCANCODE_RCTRL, "DIK_RCONTROL"},
        {SDL_SCANCODE_RALT, "DIK_RMENU"},        {SDL_SCANCODE_RGUI, "DIK_RWIN"},
    };
    for (auto [scancode, name] : extended) {
        // The names go to the macro file because the kernel numbers these keys its own way: KEY_UP
        // is 103, while DIK_UP is 200, which is 0x48 with bit 7 set.
        uint32_t code = macro(name);
        // Bit 7 stands for the prefix, so a smaller value would collide with a plain key.
        EXPECT_GE(code, 0x80u) << name;
        expected[scancode] = code;
    }
    // The kernel's numbers below 0x80 are DirectInput's too.
    EXPECT_EQ(macro("DIK_A"), uint32_t(KEY_A));
    // Samples from beyond the letters: F12 is 88 and keypad 0 is 82 in both numberings.
    EXPECT_EQ(macro("DIK_F12"), uint32_t(KEY_F12));
    EXPECT_EQ(macro("DIK_NUMPAD0"), uint32_t(KEY_KP0));

    // Going through all numbers also catches a mapping that should not exist. The range runs well
    // past 255, so that scancode 260, for one, may not come back as A by being cut to 4.
    for (uint32_t scancode = 0; scancode < 1024; ++scancode) {
        auto code = scancode_to_dik(scancode);
        auto want = expected.find(scancode);
        if (want == expected.end())
            EXPECT_FALSE(code.has_value()) << scancode;
        else
            EXPECT_EQ(code, std::optional<uint8_t>(uint8_t(want->second))) << scancode;
    }
}

TEST(KeyTables, KeycodesAgainstVirtualKeys) {
    std::map<uint32_t, uint32_t> expected;
    // SDL gives the small letter and Windows names the key by the capital: 'a' (0x61) must become
    // 0x41. Passed on unchanged, 0x61 would be keypad 1.
    for (uint32_t c = 'a'; c <= 'z'; ++c)
        expected[c] = c - 'a' + 'A';
    for (uint32_t c = '0'; c <= '9'; ++c)
        expected[c] = c;
    // Left and right Ctrl, Shift and Alt each fall together into one virtual key, so the side is
    // lost here, while the scancode table above keeps it.
    const std::pair<uint32_t, const char*> named[] = {
        {SDLK_BACKSPACE, "VK_BACK"}, {SDLK_TAB, "VK_TAB"},       {SDLK_RETURN, "VK_RETURN"},
        {SDLK_ESCAPE, "VK_ESCAPE"},  {SDLK_SPACE, "VK_SPACE"},   {SDLK_DELETE, "VK_DELETE"},
        {SDLK_INSERT, "VK_INSERT"},  {SDLK_HOME, "VK_HOME"},     {SDLK_PAGEUP, "VK_PRIOR"},
        {SDLK_END, "VK_END"},        {SDLK_PAGEDOWN, "VK_NEXT"}, {SDLK_RIGHT, "VK_RIGHT"},
        {SDLK_LEFT, "VK_LEFT"},      {SDLK_DOWN, "VK_DOWN"},     {SDLK_UP, "VK_UP"},
        {SDLK_LCTRL, "VK_CONTROL"},  {SDLK_RCTRL, "VK_CONTROL"}, {SDLK_LSHIFT, "VK_SHIFT"},
        {SDLK_RSHIFT, "VK_SHIFT"},   {SDLK_LALT, "VK_MENU"},     {SDLK_RALT, "VK_MENU"},
        {SDLK_F1, "VK_F1"},          {SDLK_F2, "VK_F2"},         {SDLK_F3, "VK_F3"},
        {SDLK_F4, "VK_F4"},          {SDLK_F5, "VK_F5"},         {SDLK_F6, "VK_F6"},
        {SDLK_F7, "VK_F7"},          {SDLK_F8, "VK_F8"},         {SDLK_F9, "VK_F9"},
        {SDLK_F10, "VK_F10"},        {SDLK_F11, "VK_F11"},       {SDLK_F12, "VK_F12"},
    };
    for (auto [key, name] : named)
        expected[key] = macro(name);
    // Keys that are not expected must give nothing, so an extra entry fails as surely as a wrong
    // or missing one. Capital 'A' (65) is such a key, since SDL reports 'a'.
    auto check = [&](uint32_t key) {
        auto vk = keycode_to_vk(key);
        auto want = expected.find(key);
        if (want == expected.end())
            EXPECT_FALSE(vk.has_value()) << std::hex << key;
        else
            EXPECT_EQ(vk, std::optional<uint32_t>(want->second)) << std::hex << key;
    };
    // Each number is tried twice, as a character and with the scancode bit set, which reaches both
    // kinds of keycode: Tab is 9, and Up is 0x40000052.
    for (uint32_t key = 0; key < 0x400; ++key) {
        check(key);
        check(SDLK_SCANCODE_MASK | key);
    }
    // Keypad keys and punctuation have none.
    EXPECT_FALSE(keycode_to_vk(SDLK_KP_1).has_value());
    // The character '-' is 0x2D, which is also the virtual key of Insert, so passing characters
    // straight through would press the wrong key.
    EXPECT_FALSE(keycode_to_vk(SDLK_MINUS).has_value());
}

} // namespace
} // namespace recomp
