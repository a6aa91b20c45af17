/*
 * Feeds hand-built SDL events through handle_sdl_event and checks what comes out on the guest's
 * side: window messages, DirectInput key slots, the cursor, the DOS scan code queue, hotkeys and
 * gamepad state. The fixture's helpers build one record and dispatch it at once, so its effects
 * can be read on the next line. take_messages hands over what was posted since its last call, so a
 * check covers just the steps after the previous one. Setting timers.pc_mode switches a test to
 * the DOS release, which gets scan codes and polled state in place of messages.
 */
#include "input_fixture.h"
#include "sdl_records.h"

#include "host/dinput/dinput.h"
#include "host/hotkeys/hotkeys.h"
#include "host/input/cursor.h"
#include "host/input/sdl_events.h"

#include <cmath>
#include <deque>
#include <limits>

namespace recomp {
namespace {

// The bytes waiting in the keyboard controller's queue, oldest first.
std::deque<uint8_t> queued_scan_bytes(const PcHardware& pc) {
    std::deque<uint8_t> bytes;
    // Reads through a const reference, so the queue keeps its entries and a test can still check
    // its size afterwards.
    for (const ScanCode& code : pc.keyboard_queue)
        bytes.push_back(code.byte);
    return bytes;
}

using Strings = std::vector<std::string>;
using namespace testing;

// SDL3 numbers of the keys used here: scancode and keycode.
struct Key {
    // The scancode names the key's place on the keyboard, while the keycode follows the layout.
    // Tests can pair them freely to imitate another layout.
    uint32_t scancode;
    uint32_t keycode;
};
constexpr Key key_a{4, 'a'};
constexpr Key key_q{20, 'q'};
constexpr Key key_minus{45, '-'};
constexpr Key key_return{40, 13};
constexpr Key key_delete{76, 127};
// Keys that have no character carry their scancode with bit 30 set as keycode: 82 is 0x52, which
// gives 0x40000052.
constexpr Key key_up{82, 0x40000052};
constexpr Key key_f10{67, 0x40000043};
constexpr Key key_f11{68, 0x40000044};
constexpr Key key_kp_1{89, 0x40000059};
constexpr Key left_shift{225, 0x400000E1};
constexpr Key right_shift{229, 0x400000E5};
constexpr Key left_ctrl{224, 0x400000E0};
constexpr Key right_ctrl{228, 0x400000E4};
constexpr Key left_alt{226, 0x400000E2};
constexpr Key right_alt{230, 0x400000E6};

class SdlEvents : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // Bindings are emptied before and after each test, so a rebinding made in one can't leak
        // into the next. With an empty set F10 and F11 still act as hotkeys.
        store_hotkey_bindings({});
        open_fake_video();
    }
    void TearDown() override { store_hotkey_bindings({}); }

    void handle(const SDL_Event& event) { handle_sdl_event(ctx(), event); }
    void down(Key key, bool repeat = false) {
        handle(key_record(true, key.scancode, key.keycode, repeat));
    }
    void up(Key key) { handle(key_record(false, key.scancode, key.keycode)); }
    void tap(Key key) {
        down(key);
        up(key);
    }
    void move(float dx, float dy) { handle(motion_record(dx, dy)); }
    void press(uint8_t button) { handle(button_record(true, button)); }
    void let_go(uint8_t button) { handle(button_record(false, button)); }

    // Needs host->video to be set, so it can't be used once a test has reset the window.
    VideoState& video() { return *host->video; }
};

// Messages are compared as text: number, first argument, second argument. A key with a virtual key
// gives 256 on its way down and 257 on its way up, and one that types also gives 258 with its
// character right after the 256. The character is the record's keycode, so A gives 97 even with
// Shift held.
TEST_F(SdlEvents, KeysBecomeMessages) {
    struct Case {
        const char* what;
        std::vector<std::pair<Key, bool>> keys; // key, down
        Strings messages;
    };
    const Case cases[] = {
        {"Shift and A",
         {{left_shift, true}, {key_a, true}},
         {"256 16 0x0", "256 65 0x0", "258 97 0x0"}},
        {"a letter up", {{key_a, false}}, {"257 65 0x0"}},
        {"minus has no virtual key", {{key_minus, true}, {key_minus, false}}, {}},
        {"keypad keys neither", {{key_kp_1, true}}, {}},
        {"Return types its character", {{key_return, true}}, {"256 13 0x0", "258 13 0x0"}},
        {"Delete types nothing", {{key_delete, true}}, {"256 46 0x0"}},
        {"arrows", {{key_up, true}, {key_up, false}}, {"256 38 0x0", "257 38 0x0"}},
        {"Alt is a plain key",
         {{right_alt, true}, {right_alt, false}},
         {"256 18 0x0", "257 18 0x0"}},
    };
    // The cases share one host, so a key that a case leaves down is still held when the next case
    // starts.
    for (const Case& c : cases) {
        for (auto [key, is_down] : c.keys)
            is_down ? down(key) : up(key);
        EXPECT_EQ(take_messages(), c.messages) << c.what;
    }
}

TEST_F(SdlEvents, RepeatsTypeAgain) {
    down(key_a);
    down(key_a, true);
    down(key_a, true);
    EXPECT_EQ(take_messages(), (Strings{"256 65 0x0", "258 97 0x0", "256 65 0x0", "258 97 0x0",
                                        "256 65 0x0", "258 97 0x0"}));
}

TEST_F(SdlEvents, KeysReachDirectInputByScancodeAndVirtualKey) {
    down(key_minus);
    // Minus posts no message, yet its slot is set: the scancode alone is enough for DirectInput.
    EXPECT_EQ(key_state(12), 128);
    // Right Ctrl: 157 from its scancode, 29 from its virtual key; both go when it goes.
    down(right_ctrl);
    EXPECT_EQ(key_state(157), 128);
    EXPECT_EQ(key_state(29), 128);
    up(right_ctrl);
    // A release is deferred, so the slot doesn't clear at the key-up record itself. Emptying the
    // latches and then applying the deferred releases brings the slots to their settled state.
    host->dinput.latches = {};
    apply_deferred_releases(host->dinput);
    EXPECT_EQ(key_state(157), 0);
    EXPECT_EQ(key_state(29), 0);
}

// Two held keys that set one slot: it is up only once both are.
TEST_F(SdlEvents, ASharedSlotStaysDownWhileAnotherKeyHoldsIt) {
    struct Case {
        const char* what;
        Key held, tapped;
        uint32_t slot;
    };
    const Case cases[] = {
        {"Shift", left_shift, right_shift, 42},
        {"Shift the other way", right_shift, left_shift, 42},
        {"Ctrl", left_ctrl, right_ctrl, 29},
        {"Ctrl the other way", right_ctrl, left_ctrl, 29},
        {"Alt", left_alt, right_alt, 56},
        // On a French layout the key at Q's place types 'a', which is A's virtual key.
        {"letters of another layout", key_a, {key_q.scancode, 'a'}, 30},
    };
    for (const Case& c : cases) {
        // Traced for the first case: left Shift goes down, right Shift is pressed and let go, and
        // slot 42 must still read 128. Only when left Shift goes up too does it fall to 0. A plain
        // clear at each key-up would lose the held key.
        down(c.held);
        tap(c.tapped);
        host->dinput.latches = {};
        apply_deferred_releases(host->dinput);
        EXPECT_EQ(key_state(c.slot), 128) << c.what;
        up(c.held);
        host->dinput.latches = {};
        apply_deferred_releases(host->dinput);
        EXPECT_EQ(key_state(c.slot), 0) << c.what;
    }
    take_messages();
}

TEST_F(SdlEvents, AltAloneAsksForTheMenu) {
    struct Case {
        const char* what;
        std::function<void()> between;
        bool requested;
    };
    const Case cases[] = {
        {"alone", [] {}, true},
        {"held until it repeats", [&] { down(left_alt, true); }, true},
        {"with a letter", [&] { tap(key_a); }, false},
        {"with a click",
         [&] {
             press(1);
             let_go(1);
         },
         false},
        {"with a key let go", [&] { up(key_a); }, true},
    };
    for (const Case& c : cases) {
        // The flag stays set once requested, so it is cleared before each case. Another key going
        // down or a click between Alt's down and up cancels the request; Alt's own repeats and the
        // release of some other key don't.
        host->menu_requested = false;
        down(left_alt);
        c.between();
        up(left_alt);
        EXPECT_EQ(host->menu_requested, c.requested) << c.what;
        // Asking for the menu is a separate step from opening it, so this flag must stay false
        // here.
        EXPECT_FALSE(host->menu_open_pending) << c.what;
    }
}

TEST_F(SdlEvents, HotkeysToggleAndNeverReachTheGame) {
    down(key_f10);
    // The toggle happens at the key's way down; its release must not toggle back.
    EXPECT_TRUE(video().stats_visible);
    up(key_f10);
    EXPECT_TRUE(video().stats_visible);
    down(key_f11);
    EXPECT_TRUE(video().fullscreen);
    // Held keys repeat: no toggle at each repeat.
    down(key_f11, true);
    down(key_f10, true);
    up(key_f11);
    EXPECT_TRUE(video().fullscreen);
    EXPECT_TRUE(video().stats_visible);
    down(key_f11);
    EXPECT_FALSE(video().fullscreen);
    EXPECT_EQ(events, (Strings{fmt::format("fullscreen {} true", fmt::ptr(fake_window)),
                               fmt::format("fullscreen {} false", fmt::ptr(fake_window))}));
    EXPECT_TRUE(take_messages().empty());
    EXPECT_EQ(key_state(68), 0);
    EXPECT_EQ(key_state(87), 0);
    // A latch would let the next read see the key as pressed even with its slot clear, so it is
    // checked as well.
    EXPECT_FALSE(host->dinput.latches[68]);
}

TEST_F(SdlEvents, RebindingMovesTheHotkeys) {
    // Taking a hotkey off a key gives the key back to the game, so F11 now posts an ordinary 256.
    // Moving stats to Q likewise frees F10, and Q stops posting both its key and its character.
    parse_hotkey_setting("hotkey.fullscreen", "none");
    down(key_f11);
    EXPECT_EQ(take_messages(), Strings{"256 122 0x0"});
    EXPECT_FALSE(video().fullscreen);
    parse_hotkey_setting("hotkey.stats", "q");
    down(key_f10);
    EXPECT_EQ(take_messages(), Strings{"256 121 0x0"});
    down(key_q);
    EXPECT_TRUE(video().stats_visible);
    EXPECT_TRUE(take_messages().empty());
    // Without a window a hotkey still ends there.
    host->video.reset();
    down(key_q);
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(SdlEvents, TheDosReleaseGetsScanCodesOncePerPress) {
    host->timers.pc_mode = true;
    down(key_a);
    down(key_a, true);
    down(key_a, true);
    up(key_a);
    down(right_ctrl);
    up(right_ctrl);
    down(key_up);
    EXPECT_TRUE(take_messages().empty());
    // A gives 0x1E down and 0x9E up, the same code with bit 7 set, and its two repeats add
    // nothing. Right Ctrl and the up arrow put 0xE0 before each code, which makes eight bytes in
    // all.
    EXPECT_EQ(queued_scan_bytes(host->pc),
              (std::deque<uint8_t>{0x1E, 0x9E, 0xE0, 0x1D, 0xE0, 0x9D, 0xE0, 0x48}));
    // The up arrow's slot is its code 0x48 plus 128 for the 0xE0 prefix: 72 + 128 = 200.
    EXPECT_EQ(key_state(200), 128);
    // Hotkeys still act and queue nothing.
    down(key_f10);
    EXPECT_EQ(host->pc.keyboard_queue.size(), 8u);
}

// Each motion posts a message even when the cursor doesn't move. Five steps of 0.4 add up to 2
// pixels but give five messages. Two steps of -0.6 make -1.2, which moves one pixel and keeps the
// rest; rounding each step down would end at 318. The cursor stays within 0 to 639 and 0 to 479,
// and a component that isn't finite is dropped without harming the other.
TEST_F(SdlEvents, MotionMovesTheCursorInWholePixels) {
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> motion;
        int32_t x, y;
        std::size_t messages;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"whole pixels", {{3, -2}}, 323, 238, 1},
        {"fractions carry", {{0.4f, 0}, {0.4f, 0}, {0.4f, 0}, {0.4f, 0}, {0.4f, 0}}, 322, 240, 5},
        {"negative fractions", {{-0.6f, -0.6f}, {-0.6f, -0.6f}}, 319, 239, 2},
        {"far left", {{-5000, 0}}, 0, 240, 1},
        {"far down", {{0, 5000}}, 320, 479, 1},
        {"beyond any integer", {{1e30f, -1e30f}}, 639, 0, 1},
        {"not a number", {{nan, inf}, {-inf, 2}}, 320, 242, 2},
    };
    for (const Case& c : cases) {
        host->cursor_pos = {320, 240};
        // A fraction left over from one case would shift the next, so it is cleared along with the
        // position.
        video().motion_remainder = {0, 0};
        for (auto [dx, dy] : c.motion)
            move(dx, dy);
        EXPECT_EQ(host->cursor_pos.x, c.x) << c.what;
        EXPECT_EQ(host->cursor_pos.y, c.y) << c.what;
        Strings messages = take_messages();
        // Must stop the test on a mismatch, because back() below needs at least one message.
        ASSERT_EQ(messages.size(), c.messages) << c.what;
        // The position is packed with y in the high 16 bits and x in the low ones: 323, 238
        // becomes 0xee0143.
        EXPECT_EQ(messages.back(), fmt::format("512 0 {:#x}", (c.y << 16) | c.x)) << c.what;
        // A remainder that was once NaN or infinite would spoil every later motion.
        EXPECT_TRUE(std::isfinite(video().motion_remainder[0])) << c.what;
    }
}

TEST_F(SdlEvents, TheFirstMotionTurnsRelativeModeOn) {
    video().motion_remainder = {0.9f, 0.9f};
    // With the old 0.9 kept, this would add up to 1.4 and move a pixel. Starting from zero it
    // takes a second 0.5 to reach 321.
    move(0.5f, 0);
    EXPECT_TRUE(video().relative_mouse);
    EXPECT_EQ(host->cursor_pos.x, 320); // the old remainder was dropped
    move(0.5f, 0);
    EXPECT_EQ(host->cursor_pos.x, 321);
    EXPECT_EQ(events, Strings{relative_on()});
}

TEST_F(SdlEvents, ADragStartsOnlyPastItsThreshold) {
    host->cursor_pos = {100, 100};
    press(1);
    // Three pixels are held back without a message. The next two bring the total to 5, past the
    // threshold, and the cursor then jumps the whole way from 100 to 105 with a single message.
    move(3, 0);
    EXPECT_EQ(host->cursor_pos.x, 100);
    move(2, 0);
    EXPECT_EQ(host->cursor_pos.x, 105);
    EXPECT_EQ(take_messages(), (Strings{"513 1 0x640064", "512 0 0x640069"}));
    move(1, 0); // past the threshold every motion counts
    EXPECT_EQ(host->cursor_pos.x, 106);
    // Letting go ends the drag; motion then moves at once.
    press(3);
    let_go(3);
    move(1, 1);
    EXPECT_EQ(host->cursor_pos.x, 107);
    EXPECT_EQ(host->cursor_pos.y, 101);
    // Sideways in both directions: the larger one decides.
    press(1);
    // Neither axis is past the threshold yet, though the diagonal is about 5.5 long. The next 0.2
    // takes y to 4.1, and the whole parts of both sums are applied: x goes from 107 to 104 and y
    // from 101 to 105.
    move(-3.9f, 3.9f);
    EXPECT_EQ(host->cursor_pos.x, 107);
    move(0, 0.2f);
    EXPECT_EQ(host->cursor_pos.x, 104);
    EXPECT_EQ(host->cursor_pos.y, 105);
}

TEST_F(SdlEvents, ButtonsClickAtTheGuestCursor) {
    host->cursor_pos = {12, 34};
    press(1);
    press(3);
    let_go(1);
    let_go(3);
    EXPECT_EQ(take_messages(),
              (Strings{"513 1 0x22000c", "516 2 0x22000c", "514 0 0x22000c", "517 0 0x22000c"}));
    EXPECT_EQ(key_state(dinput_left_button), 128); // seen by the next read
    // Reading uses up the presses: both buttons show once although they are already up, and the
    // second read finds none.
    EXPECT_EQ(mouse_buttons_state(*host), 3u);
    EXPECT_EQ(mouse_buttons_state(*host), 0u);
    EXPECT_EQ(video().held_buttons, 0u);
}

TEST_F(SdlEvents, TheMiddleButtonIsOnlyTracked) {
    press(2);
    // The bit is the button's own number, so button 2 sets bit 2. It arms a drag like the others
    // but posts nothing.
    EXPECT_EQ(video().held_buttons, 1u << 2);
    EXPECT_TRUE(video().drag_pending);
    let_go(2);
    EXPECT_EQ(video().held_buttons, 0u);
    EXPECT_FALSE(video().drag_pending);
    press(33); // bit 33 mod 32
    EXPECT_EQ(video().held_buttons, 1u << 1);
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(SdlEvents, TheDosReleaseSeesButtonsButGetsNoMessages) {
    host->timers.pc_mode = true;
    press(1);
    move(10, 0);
    // Ten pixels pass the drag threshold at once, so the cursor moves from 320 to 330 with the
    // button held.
    EXPECT_EQ(host->cursor_pos.x, 330);
    EXPECT_EQ(mouse_buttons_state(*host), 1u);
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(SdlEvents, SetCursorPositionBringsRelativeModeBackWhileAButtonIsHeld) {
    move(1, 0);
    video().relative_mouse = false; // as a dialog leaves it
    // Drops the entry that the first motion logged, so the checks below see only what
    // set_cursor_position does.
    events.clear();
    set_cursor_position(ctx(), 5, 5);
    EXPECT_TRUE(events.empty());
    press(1);
    set_cursor_position(ctx(), -5, 500);
    // Relative mode returns only because a button is now held; the same call without one left it
    // off. The position is clamped: -5 becomes 0 and 500 becomes 479.
    EXPECT_EQ(events, Strings{relative_on()});
    EXPECT_EQ(host->cursor_pos.x, 0);
    EXPECT_EQ(host->cursor_pos.y, 479);
}

TEST_F(SdlEvents, GamepadEventsReachTheGamepad) {
    handle(gamepad_device_record(true, 0x1234));
    EXPECT_EQ(events, Strings{"open gamepad 4660"});
    handle(gamepad_axis_record(5, 16384)); // just past half: pressed
    handle(gamepad_button_record(true, 6));
    handle(gamepad_axis_record(0, 32767));
    EXPECT_EQ(host->input.gamepad_axes[0], 1.0f);
    handle(gamepad_axis_record(1, -32768));
    // -32768 scaled like 32767 lands slightly below -1, so the check takes -1 or a little less.
    EXPECT_LT(host->input.gamepad_axes[1], -1.0f + 1e-4f);
    EXPECT_EQ(take_messages(), (Strings{"513 1 0xf00140", "256 27 0x0"}));
    handle(gamepad_device_record(false, 0x1234));
    // Removing the gamepad must let go of all it held: the click and the key get their release
    // messages and the sticks return to zero. Otherwise the guest would see them held for good.
    EXPECT_EQ(take_messages(), (Strings{"514 0 0xf00140", "257 27 0x0"}));
    EXPECT_EQ(host->input.gamepad_axes, (std::array<float, 4>{}));
    // Without a window no gamepad is opened.
    host->video.reset();
    events.clear();
    handle(gamepad_device_record(true, 9));
    EXPECT_TRUE(events.empty());
}

TEST_F(SdlEvents, OtherEventsAreIgnored) {
    for (uint32_t type : {0x303u, 0x403u, 0x206u, 0x210u, 0x1000u, 0x200u})
        handle(EventRecord(type).put<uint32_t>(24, 4).put<uint32_t>(28, 'a').event());
    EXPECT_TRUE(take_messages().empty());
    EXPECT_EQ(host->cursor_pos.x, 320);
}

TEST_F(SdlEvents, QuitEndsTheProcessWithZero) {
    // The handler ends the process, so the call runs in a child process and the test run itself
    // goes on.
    EXPECT_EXIT(handle(quit_record()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace recomp
