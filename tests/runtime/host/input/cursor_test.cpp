/*
 * Checks the cursor's position and scripted input against the emulated machine. Placing the cursor
 * clamps it to the 640 by 480 screen, shifts DirectInput's last mouse position by the same jump
 * and may switch SDL's relative mouse mode back on. The injection tests follow one key or button
 * into DirectInput's key states, the message queue and the keyboard controller's queue. SDL calls
 * are seen through the shared `events` list, which open_fake_video empties.
 */
#include "input_fixture.h"

#include "host/dinput/dinput.h"
#include "host/input/cursor.h"
#include "host/input/inject.h"
#include "host/pc/pc.h"

#include <climits>
#include <deque>

namespace recomp {
namespace {

// The bytes waiting in the keyboard controller's queue, oldest first.
std::deque<uint8_t> queued_scan_bytes(const PcHardware& pc) {
    std::deque<uint8_t> bytes;
    // Just the byte of each entry is kept, so the comparison ignores anything else an entry
    // carries.
    for (const ScanCode& code : pc.keyboard_queue)
        bytes.push_back(code.byte);
    return bytes;
}

using Strings = std::vector<std::string>;
using testing::events;

class Cursor : public testing::InputTest {};
class Injection : public testing::InputTest {};

// The far edges are 639 and 479, the last pixels inside the screen.
TEST_F(Cursor, PositionsAreClampedAsSignedValues) {
    struct Case {
        int32_t x, y;
        int32_t at_x, at_y;
    };
    const Case cases[] = {
        {-5, 10, 0, 10}, {700, 500, 639, 479},       {639, 479, 639, 479},
        {0, -1, 0, 0},   {INT_MIN, INT_MAX, 0, 479}, {320, 240, 320, 240},
    };
    for (const Case& c : cases) {
        set_cursor_position(ctx(), c.x, c.y);
        EXPECT_EQ(host->cursor_pos.x, c.at_x) << c.x;
        EXPECT_EQ(host->cursor_pos.y, c.at_y) << c.y;
    }
}

TEST_F(Cursor, SetCursorPosTakesSignedArguments) {
    // Passed as 0xFFFFFFFB; taken as unsigned it would clamp to 639 instead of 0.
    EXPECT_EQ(user32("SetCursorPos", {uint32_t(-5), 470}), 1u);
    // The callee removes its own arguments: 4 bytes of return address and two arguments of 4
    // bytes.
    EXPECT_EQ(esp_rise, 12u);
    EXPECT_EQ(host->cursor_pos.x, 0);
    EXPECT_EQ(host->cursor_pos.y, 470);
    user32("SetCursorPos", {700, 500});
    EXPECT_EQ(host->cursor_pos.x, 639);
    EXPECT_EQ(host->cursor_pos.y, 479);
}

TEST_F(Cursor, AJumpMovesDirectInputsLastPositionWithIt) {
    // No mouse read yet: nothing to move.
    set_cursor_position(ctx(), 10, 10);
    EXPECT_FALSE(host->dinput.mouse_last_valid);
    host->dinput.mouse_last_valid = true;
    host->dinput.mouse_last_x = 10;
    host->dinput.mouse_last_y = 10;
    host->cursor_pos = {15, 12}; // real motion since that read
    set_cursor_position(ctx(), 700, -3);
    // The motion not yet read, 15 - 10 and 12 - 10, must survive the jump without the jump itself
    // counting as motion. The cursor clamps to (639, 0), so the last position becomes (634, -2),
    // which may lie off the screen.
    EXPECT_EQ(host->cursor_pos.x - host->dinput.mouse_last_x, 5);
    EXPECT_EQ(host->cursor_pos.y - host->dinput.mouse_last_y, 2);
}

TEST_F(Cursor, ADosDriverJumpFollowsTheSameRules) {
    host->dinput.mouse_last_valid = true;
    host->dinput.mouse_last_x = 100;
    host->dinput.mouse_last_y = 100;
    CursorPosition before = host->cursor_pos;
    // Here the position has already changed when cursor_jumped is told the old one; the jump of
    // (-50, 7) takes (100, 100) to (50, 107).
    host->cursor_pos = {before.x - 50, before.y + 7};
    cursor_jumped(ctx(), before);
    EXPECT_EQ(host->dinput.mouse_last_x, 50);
    EXPECT_EQ(host->dinput.mouse_last_y, 107);
}

TEST_F(Cursor, RelativeModeComesBackOnlyWithAButtonHeld) {
    set_cursor_position(ctx(), 1, 1); // no window at all
    VideoState& video = open_fake_video();
    set_cursor_position(ctx(), 2, 2);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(video.relative_mouse);

    // Any held button will do; this one is neither left nor right.
    video.held_buttons = 1 << 3;
    video.motion_remainder = {0.5f, -0.25f};
    set_cursor_position(ctx(), 3, 3);
    EXPECT_EQ(events, Strings{relative_on()});
    EXPECT_TRUE(video.relative_mouse);
    // The fractions left from earlier motion are dropped when the mode is switched on.
    EXPECT_EQ(video.motion_remainder, (std::array<float, 2>{0.0f, 0.0f}));
    // Already on: SDL is not asked again.
    set_cursor_position(ctx(), 4, 4);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(Injection, ScriptInputReachesDirectInputAndTheRing) {
    inject_input(*host, wm_keydown, 'A', 0);
    // The lparam packs y in the high half and x in the low half, here (4, 5).
    inject_input(*host, wm_lbuttondown, 1, 0x00050004);
    EXPECT_EQ(key_state(30), 128);
    EXPECT_EQ(key_state(dinput_left_button), 128);
    EXPECT_EQ(take_messages(), (Strings{"256 65 0x0", "513 1 0x50004"}));
    // The DOS release gets no messages, but DirectInput still changes.
    host->timers.pc_mode = true;
    inject_input(*host, wm_keyup, 'A', 0);
    inject_input(*host, wm_rbuttondown, 2, 0);
    EXPECT_TRUE(take_messages().empty());
    EXPECT_EQ(key_state(dinput_right_button), 128);
}

TEST_F(Injection, ScanCodesQueueTheirSetOneBytes) {
    struct Case {
        uint8_t code;
        bool pressed;
        std::deque<uint8_t> bytes;
    };
    // Bit 7 of the code asks for the 0xE0 prefix, and bit 7 of the last byte sent marks a release.
    // So 0x9D pressed gives 0xE0 and 0x1D, while 0xC8 released gives 0xE0 and 0x48 with bit 7 set
    // again.
    const Case cases[] = {
        {0x1E, true, {0x1E}},
        {0x1E, false, {0x9E}},
        {0x9D, true, {0xE0, 0x1D}},
        {0xC8, false, {0xE0, 0xC8}},
    };
    for (const Case& c : cases) {
        // Bytes of the row before would otherwise stand in front of this one's.
        host->pc.keyboard_queue.clear();
        queue_scan_code(ctx(), c.code, c.pressed);
        EXPECT_EQ(queued_scan_bytes(host->pc), c.bytes) << int(c.code);
    }
}

} // namespace
} // namespace recomp
