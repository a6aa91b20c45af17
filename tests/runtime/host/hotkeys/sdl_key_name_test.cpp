// Key names shown to the player, through the SDL3 stand-in.
#include "host/hotkeys/hotkeys.h"

#include <gtest/gtest.h>

namespace recomp {
namespace {

TEST(SdlKeyName, KeysWithoutAShortNameTakeSdlsName) {
    struct Case {
        uint32_t key;
        const char* shown;
    };
    const Case cases[] = {
        {0, "None"},        {0x40000043, "F10"},        {'x', "X"}, {0x40000046, "PrintScreen"},
        {0x40000052, "Up"}, {0x400000E1, "Left Shift"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sdl_key_name(c.key), c.shown) << c.key;
}

} // namespace
} // namespace recomp
