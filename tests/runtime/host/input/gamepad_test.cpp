/*
 * Checks how a gamepad drives the mouse, the keyboard and the menu. gamepad_axis and
 * gamepad_button take in single changes, while the sticks move the cursor only when gamepad_cursor
 * runs and finds that the fake clock has advanced. Clicks and keys are then looked for in two
 * places, the message queue and DirectInput's key states. A test that measures motion calls
 * gamepad_cursor once beforehand, so that the first step has a known start.
 */
#include "input_fixture.h"

#include "host/dinput/dinput.h"
#include "host/input/gamepad.h"

namespace recomp {
namespace {

using Strings = std::vector<std::string>;
using testing::events;
using testing::fake_now_ns;

// Axes and buttons carry SDL's gamepad numbers and are counted separately, so 0 is both the left
// stick's x axis and the south button.
constexpr uint32_t left_x = 0;
constexpr uint32_t left_y = 1;
constexpr uint32_t right_x = 2;
constexpr uint32_t left_trigger = 4;
constexpr uint32_t right_trigger = 5;
constexpr uint32_t south = 0;
constexpr uint32_t east = 1;
constexpr uint32_t back = 4;
constexpr uint32_t start = 6;
constexpr uint32_t right_shoulder = 10;
constexpr uint32_t dpad_up = 11;

class Gamepad : public testing::InputTest {
protected:
    // Heartbeats every `step_ms` for `total_ms`.
    void heartbeats(uint64_t step_ms, uint64_t total_ms) {
        // The clock moves before each call, so 500 ms in steps of 10 makes 50 steps of 10 ms.
        for (uint64_t t = 0; t < total_ms; t += step_ms) {
            fake_now_ns += step_ms * ms;
            gamepad_cursor(ctx());
        }
    }

    std::string lparam_now() const {
        // Mouse messages carry y in the high half and x in the low half: (320, 240) gives
        // 0xf00140. The clamped cursor is never negative, so x cannot spill into y.
        return fmt::format("{:#x}", (uint32_t(host->cursor_pos.y) << 16) | host->cursor_pos.x);
    }
};

TEST_F(Gamepad, SticksMoveTheCursorWithADeadZoneAndASquaredResponse) {
    struct Case {
        uint32_t axis;
        float value;
        uint64_t total_ms;
        int32_t dx, dy;
    };
    // The dead zone ends at 0.18, and the rest of the way is scaled to 0..1 and squared: 0.59
    // gives 0.41 / 0.82 = 0.5, then 0.25, and 420 * 0.25 = 105 px in a second.
    const Case cases[] = {
        {left_x, 1.0f, 500, 210, 0}, // 420 px/s
        {left_y, -1.0f, 500, 0, -210},
        {left_x, 0.18f, 1000, 0, 0}, // inside the dead zone
        {left_x, -0.18f, 1000, 0, 0},
        {left_x, 0.59f, 1000, 105, 0},   // half-way out: a quarter of the speed
        {right_x, 1.0f, 1000, 90, 0},    // the fine stick
        {right_x, -0.59f, 1000, -22, 0}, // 22.5 px, the half pixel carried
    };
    for (const Case& c : cases) {
        host->cursor_pos = {320, 240};
        // Forgets the stick of the row before; left_x would otherwise still push sideways while
        // left_y expects no x motion.
        host->input = InputState{};
        gamepad_cursor(ctx()); // start the step clock here
        gamepad_axis(ctx(), c.axis, c.value);
        heartbeats(10, c.total_ms);
        // One pixel of tolerance leaves room for the fraction still being carried.
        EXPECT_NEAR(host->cursor_pos.x - 320, c.dx, 1) << c.axis << " " << c.value;
        EXPECT_NEAR(host->cursor_pos.y - 240, c.dy, 1) << c.axis << " " << c.value;
        if (c.dx == 0 && c.dy == 0)
            EXPECT_TRUE(take_messages().empty());
        // Empties the queue so that a later row in the dead zone sees only its own messages.
        take_messages();
    }
}

TEST_F(Gamepad, TheCursorStopsAtTheEdges) {
    gamepad_axis(ctx(), left_x, 1.0f);
    gamepad_axis(ctx(), left_y, 1.0f);
    // Two seconds at 420 px/s make 840 px, more than the 639 from one edge to the other.
    heartbeats(10, 2000);
    EXPECT_EQ(host->cursor_pos.x, 639);
    EXPECT_EQ(host->cursor_pos.y, 479);
    gamepad_axis(ctx(), left_x, -1.0f);
    gamepad_axis(ctx(), left_y, -1.0f);
    heartbeats(10, 2000);
    EXPECT_EQ(host->cursor_pos.x, 0);
    EXPECT_EQ(host->cursor_pos.y, 0);
}

TEST_F(Gamepad, OneStepCoversAtMostATenthOfASecond) {
    gamepad_cursor(ctx());
    gamepad_axis(ctx(), left_x, 1.0f);
    fake_now_ns += 5000 * ms;
    gamepad_cursor(ctx());
    // Five seconds went by but only 100 ms count: 420 * 0.1 = 42 px, sent as one move message.
    EXPECT_EQ(host->cursor_pos.x, 320 + 42);
    EXPECT_EQ(take_messages(), Strings{"512 0 " + lparam_now()});
    // A clock that went backwards moves nothing.
    fake_now_ns -= 1000 * ms;
    gamepad_cursor(ctx());
    EXPECT_EQ(host->cursor_pos.x, 320 + 42);
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(Gamepad, TriggersClickWithHysteresis) {
    struct Step {
        uint32_t axis;
        float value;
        Strings messages;
    };
    // Holds for every step, because gamepad_cursor is not called and the cursor stays put.
    std::string at = lparam_now();
    // A trigger at 0.5 presses and holds at 0.35, and lets go by 0.29; 0.4 on the way up is not
    // yet a press. That gap keeps a trembling finger from clicking repeatedly. The left trigger is
    // the right mouse button, and wparam holds the buttons down after the change: 1 for left, 2
    // for right, 3 for both.
    const Step steps[] = {
        {left_trigger, 0.4f, {}},
        {left_trigger, 0.5f, {"516 2 " + at}},
        {left_trigger, 0.35f, {}},
        {left_trigger, 0.9f, {}},
        {left_trigger, 0.29f, {"517 0 " + at}},
        {left_trigger, 0.1f, {}},
        {right_trigger, 0.6f, {"513 1 " + at}},
        {left_trigger, 1.0f, {"516 3 " + at}},
        {right_trigger, 0.0f, {"514 2 " + at}},
        {3, 1.0f, {}}, // a stick moves nothing by itself
        {7, 1.0f, {}}, // no such axis
    };
    for (const Step& step : steps) {
        gamepad_axis(ctx(), step.axis, step.value);
        EXPECT_EQ(take_messages(), step.messages) << step.axis << " " << step.value;
    }
    // The last left trigger value was 1.0, so the right button is still down.
    EXPECT_EQ(key_state(dinput_right_button), 128);
}

TEST_F(Gamepad, ButtonsGiveClicksKeysAndTheMenu) {
    struct Step {
        uint32_t button;
        bool down;
        Strings messages;
    };
    std::string at = lparam_now();
    // Messages 256 and 257 are key down and key up, with the virtual key in wparam: 27 is Escape
    // and 37 to 40 are the arrows. South and east act as the left and right mouse buttons.
    const Step steps[] = {
        {south, true, {"513 1 " + at}},
        {east, true, {"516 3 " + at}},
        {south, false, {"514 2 " + at}},
        {east, false, {"517 0 " + at}},
        {start, true, {"256 27 0x0"}},
        {start, false, {"257 27 0x0"}},
        {dpad_up, true, {"256 38 0x0"}},
        {12, true, {"256 40 0x0"}},
        {13, true, {"256 37 0x0"}},
        {14, true, {"256 39 0x0"}},
        {back, true, {}},
        {2, true, {}},
        {3, true, {}},
        {right_shoulder, true, {}},
    };
    for (const Step& step : steps) {
        gamepad_button(ctx(), step.button, step.down);
        EXPECT_EQ(take_messages(), step.messages) << step.button << " " << step.down;
    }
    // The keys reach DirectInput by their virtual keys.
    for (uint32_t code : {200, 208, 203, 205})
        EXPECT_EQ(key_state(code), 128) << code;
    // Back was pressed in the steps above, yet the menu is asked for only when it is let go.
    EXPECT_FALSE(host->menu_requested);
    gamepad_button(ctx(), back, false);
    EXPECT_TRUE(host->menu_requested);
    EXPECT_FALSE(host->menu_open_pending);
}

TEST_F(Gamepad, TheRightShoulderTogglesTheOverlay) {
    gamepad_button(ctx(), right_shoulder, true); // no window: nothing to toggle
    VideoState& video = open_fake_video();
    gamepad_button(ctx(), right_shoulder, true);
    EXPECT_TRUE(video.stats_visible);
    // Only a press toggles; if the release did too, the overlay would vanish as soon as the button
    // came up.
    gamepad_button(ctx(), right_shoulder, false);
    EXPECT_TRUE(video.stats_visible);
    gamepad_button(ctx(), right_shoulder, true);
    EXPECT_FALSE(video.stats_visible);
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(Gamepad, ADragCarriesTheHeldButtons) {
    gamepad_cursor(ctx());
    gamepad_button(ctx(), south, true);
    // Drops the click itself, so that only the move is compared below.
    take_messages();
    gamepad_axis(ctx(), left_x, 1.0f);
    fake_now_ns += 100 * ms;
    gamepad_cursor(ctx());
    EXPECT_EQ(take_messages(), Strings{"512 1 " + lparam_now()});
}

TEST_F(Gamepad, TheDosReleaseGetsDirectInputButNoMessages) {
    host->timers.pc_mode = true;
    gamepad_button(ctx(), south, true);
    gamepad_button(ctx(), start, true);
    EXPECT_EQ(key_state(dinput_left_button), 128);
    // Slot 1 is Escape in DirectInput, which the start button presses.
    EXPECT_EQ(key_state(1), 128);
    EXPECT_EQ(mouse_buttons_state(*host), 1u);
    EXPECT_TRUE(take_messages().empty());
    // Start adds no scan code bytes either, so here the key arrives through DirectInput alone.
    EXPECT_TRUE(host->pc.keyboard_queue.empty());
}

TEST_F(Gamepad, ARemovedPadLetsGoOfEverythingItHeld) {
    gamepad_cursor(ctx());
    gamepad_button(ctx(), south, true);
    gamepad_axis(ctx(), left_trigger, 1.0f);
    gamepad_button(ctx(), start, true);
    gamepad_button(ctx(), dpad_up, true);
    gamepad_axis(ctx(), left_x, 1.0f);
    take_messages();
    gamepad_removed(ctx());
    std::string at = lparam_now();
    // The mouse buttons go first, then the keys. The left button's release still reports 2, since
    // the right one, held by the trigger, is let go after it.
    EXPECT_EQ(take_messages(), (Strings{"514 2 " + at, "517 0 " + at, "257 27 0x0", "257 38 0x0"}));
    EXPECT_EQ(host->input.gamepad_buttons, 0u);
    EXPECT_EQ(host->input.trigger_down, (std::array<bool, 2>{false, false}));
    // Nothing is held any more, and the stick no longer drags.
    // Reads see the releases once their latches are read.
    host->dinput.latches = {};
    apply_deferred_releases(host->dinput);
    for (uint32_t slot : {1u, 200u, dinput_left_button, dinput_right_button})
        EXPECT_EQ(key_state(slot), 0) << slot;
    // A tenth of a second at full tilt would be 42 px if the stick's value had outlived the pad.
    fake_now_ns += 100 * ms;
    gamepad_cursor(ctx());
    EXPECT_TRUE(take_messages().empty());
    // A trigger pressed again after the removal clicks again.
    gamepad_axis(ctx(), left_trigger, 1.0f);
    // Works only if the removal also forgot that the trigger was down; otherwise 1.0 would be no
    // new press. The cursor has not moved, so `at` still fits.
    EXPECT_EQ(take_messages(), Strings{"516 2 " + at});
}

TEST_F(Gamepad, AfterSdlsOwnReleasesARemovalSendsNothing) {
    gamepad_button(ctx(), east, true);
    gamepad_button(ctx(), dpad_up, true);
    gamepad_axis(ctx(), right_trigger, 0.8f);
    gamepad_button(ctx(), east, false);
    gamepad_button(ctx(), dpad_up, false);
    gamepad_axis(ctx(), right_trigger, 0.0f);
    take_messages();
    // Everything is up already, and a second release would reach the game as an extra message.
    gamepad_removed(ctx());
    EXPECT_TRUE(take_messages().empty());
}

} // namespace
} // namespace recomp
