// OemKeyScan answers set-1 make codes, which are the numbers of Linux's KEY_* codes: the kernel's
// header is the oracle for every byte.
#include "window_fixture.h"

#include <linux/input-event-codes.h>

#include <map>

namespace recomp {
namespace {

class KeyScan : public testing::WindowTest {};

// The key each character is typed with on a US keyboard, without Shift.
std::map<uint8_t, uint32_t> unshifted_keys() {
    std::map<uint8_t, uint32_t> keys = {
        {8, KEY_BACKSPACE},    {9, KEY_TAB},         {13, KEY_ENTER},        {27, KEY_ESC},
        {' ', KEY_SPACE},      {'-', KEY_MINUS},     {'=', KEY_EQUAL},       {'[', KEY_LEFTBRACE},
        {']', KEY_RIGHTBRACE}, {';', KEY_SEMICOLON}, {'\'', KEY_APOSTROPHE}, {'`', KEY_GRAVE},
        {'\\', KEY_BACKSLASH}, {',', KEY_COMMA},     {'.', KEY_DOT},         {'/', KEY_SLASH},
    };
    const uint32_t digits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4,
                               KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
    for (int i = 0; i < 10; ++i)
        keys['0' + i] = digits[i];
    const uint32_t letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    for (int i = 0; i < 26; ++i)
        keys['a' + i] = letters[i];
    return keys;
}

TEST_F(KeyScan, EveryByteAgainstTheKernelsKeyCodes) {
    auto keys = unshifted_keys();
    for (uint32_t c = 0; c < 256; ++c) {
        uint32_t expected = 0xFFFFFFFF;
        if (auto key = keys.find(uint8_t(c)); key != keys.end())
            expected = key->second;
        else if (c >= 'A' && c <= 'Z')
            expected = keys.at(uint8_t(c - 'A' + 'a')) | 0x10000;
        // Only the low byte of the argument counts.
        EXPECT_EQ(user32("OemKeyScan", {0xAB00 | c}), expected) << c;
        EXPECT_EQ(esp_rise, 8u);
    }
}

} // namespace
} // namespace recomp
