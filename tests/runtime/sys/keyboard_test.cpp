// Shift at start, asked of the private X server the test runs under, with xdotool holding the
// keys down through XTEST.
#include "sys/keyboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace recomp::sys {
namespace {

// Returns the status from std::system, which is 0 only if the shell could run the command and it
// succeeded.
int xdotool(std::string const& arguments) {
    return std::system(("xdotool " + arguments).c_str());
}

TEST(ShiftKeyHeld, AsksTheXServersKeymap) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    // Both keys start released, so a key left down earlier can't decide the first answer.
    ASSERT_EQ(xdotool("keyup Shift_L keyup Shift_R"), 0);
    EXPECT_FALSE(shift_key_held());
    for (std::string key : {"Shift_L", "Shift_R"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(xdotool("keydown " + key), 0);
        EXPECT_TRUE(shift_key_held());
        ASSERT_EQ(xdotool("keyup " + key), 0);
        EXPECT_FALSE(shift_key_held());
    }
    // Another key being down must not count as Shift.
    ASSERT_EQ(xdotool("keydown a"), 0);
    EXPECT_FALSE(shift_key_held());
    ASSERT_EQ(xdotool("keyup a"), 0);
}

TEST(ShiftKeyHeld, WithoutADisplayIsNotHeld) {
    // Copied, because changing the environment can invalidate the pointer that getenv returned.
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ASSERT_FALSE(display.empty());
    ASSERT_EQ(xdotool("keydown Shift_L"), 0);
    unsetenv("DISPLAY");
    bool held = shift_key_held();
    // DISPLAY comes back before the key is released, since xdotool needs it to reach the server.
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_EQ(xdotool("keyup Shift_L"), 0);
    EXPECT_FALSE(held);
    setenv("DISPLAY", ":99999", 1);
    EXPECT_FALSE(shift_key_held()) << "a display that doesn't answer";
    setenv("DISPLAY", display.c_str(), 1);
}

} // namespace
} // namespace recomp::sys
