// The dialog's event machine: SDL3 records through the recording table's SDL_PollEvent, one
// batch per pass, and what reaches the game's input once the dialog ends.

#include "host/video/controls.h"
#include "host/video/dialog.h"
#include "runtime/host/video/dialog_views.h"
#include "runtime/host/video/interface_fixture.h"

#include <limits>

namespace interface_test {
namespace {

using Kind = DialogUiEventKind;

using interface_views::every_kind;

// Passes on to interface_views::dialog_row, so these rows start from the same defaults as the ones
// every_kind builds.
DialogRow row(DialogRowKind kind, std::string label, bool enabled = true) {
    return interface_views::dialog_row(kind, std::move(label), enabled);
}

struct Point {
    float x, y;
};

// Only y is the middle of the row; x is 20 pixels in from its left edge, enough to hit the row.
// Cases that care where on a slider or choice row they click work out their own x. The layout is
// computed afresh from the view, so the point follows any change to its rows.
Point row_centre(const DialogView& view, uint64_t index) {
    SDL_FRect rect = dialog_row_rect(layout_dialog(view), index);
    return {rect.x + 20.0f, rect.y + rect.h / 2.0f};
}

// Press and release share one point and one batch, so a single pass sees the whole click.
std::vector<SDL_Event> click(uint8_t button, Point at) {
    return {mouse_down(button, at.x, at.y), mouse_up(button, at.x, at.y)};
}

std::vector<SDL_Event> press(uint32_t key) {
    return {key_down(key), key_up(key)};
}

// Keeps the parts in order, which matters because the dialog handles a batch event by event and
// the focus moves as it goes.
std::vector<SDL_Event> joined(std::initializer_list<std::vector<SDL_Event>> parts) {
    std::vector<SDL_Event> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One batch for one pass, the events it must give in that order, and the row that must hold the
// focus afterwards.
struct EventCase {
    const char* name;
    std::vector<SDL_Event> batch;
    std::vector<DialogUiEvent> expected;
    uint64_t focus;
};

bool same(const DialogUiEvent& a, const DialogUiEvent& b) {
    return a.kind == b.kind && a.value == b.value && a.row == b.row && a.option == b.option;
}

// The state lives as long as the test, so focus, held buttons and deferred events carry over from
// one pass to the next, as they do while a real dialog stays open.
class DialogEvents : public InterfaceTest {
protected:
    // Queues exactly one batch for exactly one run, because the run stops reading at the batch's
    // end. An empty batch still makes a full pass.
    std::vector<DialogUiEvent> pass(const DialogView& view, std::vector<SDL_Event> batch) {
        queue(std::move(batch));
        return run_dialog_ui(context, view, state);
    }
    DialogUiState state;
};

TEST_F(DialogEvents, OnePassTurnsInputIntoDialogEvents) {
    DialogView view = every_kind();
    DialogLayout layout = layout_dialog(view);
    // The track is 160 pixels wide, so 80 pixels from this left edge is the middle: 80 / 160 of
    // 0..100 gives 50.
    float track = slider_track_left(layout);
    float slider_y = row_centre(view, 4).y;
    // The first member of each position is the x where that option starts: one pixel past it is on
    // the option, two pixels before the first option is beside them all.
    auto options = choice_positions(layout, view.rows[3].options);
    float choice_y = row_centre(view, 3).y;
    auto at = [](float x, float y) { return Point{x, y}; };

    // Expected events read kind, value, row, option. Focus starts on row 1, the first enabled one.
    // In the wrap case Down goes to 2, the first Up back to 1, and the second Up passes the
    // disabled rows 0 and 7 and lands on 6. In the d-pad case two presses of 12 (down) reach row
    // 3, 14 and 13 step it right and left, and 11 (up) leaves the focus on 2.
    const EventCase cases[] = {
        {"Enter on the first enabled row", press(SDLK_RETURN), {{Kind::Activate, 0, 1, 0}}, 1},
        {"Space and keypad Enter activate too",
         joined({press(SDLK_SPACE), press(SDLK_KP_ENTER)}),
         {{Kind::Activate, 0, 1, 0}, {Kind::Activate, 0, 1, 0}},
         1},
        {"Escape cancels", press(SDLK_ESCAPE), {{Kind::Cancel, 0, 1, 0}}, 1},
        {"Up from the first enabled row wraps past the disabled rows",
         joined({{key_down(SDLK_DOWN)}, {key_down(SDLK_UP)}, {key_down(SDLK_UP)}}),
         {},
         6},
        {"held Down repeats walk the rows",
         {key_down(SDLK_DOWN), key_down(SDLK_DOWN, true), key_down(SDLK_DOWN, true)},
         {},
         4},
        {"arrows step a choice row",
         {key_down(SDLK_DOWN), key_down(SDLK_DOWN), key_down(SDLK_RIGHT), key_down(SDLK_LEFT)},
         {{Kind::Step, 1, 3, 0}, {Kind::Step, -1, 3, 0}},
         3},
        {"arrows do nothing on a button", {key_down(SDLK_RIGHT)}, {}, 1},
        {"a click activates a button",
         click(1, row_centre(view, 1)),
         {{Kind::Activate, 0, 1, 0}},
         1},
        {"a click on a check row", click(1, row_centre(view, 2)), {{Kind::Activate, 0, 2, 0}}, 2},
        {"a click on a list line", click(1, row_centre(view, 5)), {{Kind::Activate, 0, 5, 0}}, 5},
        {"a click on the second option chooses it",
         click(1, at(options[1].first + 1.0f, choice_y)),
         {{Kind::Choose, 0, 3, 1}},
         3},
        {"a click beside the options chooses nothing",
         click(1, at(options[0].first - 2.0f, choice_y)),
         {},
         3},
        {"a click at the track's middle",
         click(1, at(track + 80.0f, slider_y)),
         {{Kind::SetValue, 50, 4, 0}},
         4},
        {"a click before the track gives the minimum",
         click(1, at(track - 30.0f, slider_y)),
         {{Kind::SetValue, 0, 4, 0}},
         4},
        {"a click past the track gives the maximum",
         click(1, at(track + 190.0f, slider_y)),
         {{Kind::SetValue, 100, 4, 0}},
         4},
        {"a press on one row released on another gives nothing",
         {mouse_down(1, row_centre(view, 1).x, row_centre(view, 1).y),
          mouse_up(1, row_centre(view, 2).x, row_centre(view, 2).y)},
         {},
         1},
        {"a click on a disabled row gives nothing and keeps the focus",
         click(1, row_centre(view, 7)),
         {},
         1},
        {"motion over a disabled row keeps the focus",
         {motion(row_centre(view, 2).x, row_centre(view, 2).y),
          motion(row_centre(view, 7).x, row_centre(view, 7).y)},
         {},
         2},
        {"motion beside the rows keeps the focus",
         {motion(layout.x + 2.0f, row_centre(view, 2).y)},
         {},
         1},
        {"the right button cancels", click(3, row_centre(view, 2)), {{Kind::Cancel, 0, 1, 0}}, 1},
        {"the middle button does nothing", click(2, row_centre(view, 2)), {}, 1},
        {"gamepad south activates, east and start cancel",
         {pad_down(0), pad_up(0), pad_down(1), pad_up(1), pad_down(6), pad_up(6)},
         {{Kind::Activate, 0, 1, 0}, {Kind::Cancel, 0, 1, 0}, {Kind::Cancel, 0, 1, 0}},
         1},
        {"the d-pad moves and steps",
         {pad_down(12), pad_down(12), pad_down(14), pad_down(13), pad_down(11)},
         {{Kind::Step, 1, 3, 0}, {Kind::Step, -1, 3, 0}},
         2},
    };
    for (const EventCase& c : cases) {
        // GoogleTest runs SetUp once per test, not once per case. Running it again here, with a
        // new state below, keeps one case's focus and counts out of the next, which the check for
        // a single present relies on.
        SetUp();
        state = DialogUiState{};
        auto events = pass(view, c.batch);
        // Must be an assertion that stops the test: the loop below indexes c.expected by the
        // number of events received.
        ASSERT_EQ(events.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < events.size(); ++i)
            EXPECT_TRUE(same(events[i], c.expected[i]))
                << c.name << ": event " << i << " is kind " << static_cast<int>(events[i].kind)
                << " value " << events[i].value << " row " << events[i].row << " option "
                << events[i].option;
        EXPECT_EQ(state.focus, c.focus) << c.name;
        // Each release in these batches follows its own press, so none may be left over for the
        // game.
        EXPECT_TRUE(state.deferred.empty()) << c.name;
        // One pass presents one frame, even when the batch cancels the dialog or gives no event.
        EXPECT_EQ(recorder.presents, 1) << c.name;
        EXPECT_NE(host.video, nullptr) << c.name;
    }
}

// Checks the step from a click's x to a slider value at the edges: the widest range, a range of
// one value, clicks off both ends of the track, and rounding.
TEST_F(DialogEvents, SliderArithmeticCoversTheWholeRange) {
    struct Case {
        int32_t minimum, maximum;
        float share;
        int32_t expected;
    };
    // From least to most is 2^32 - 1, which does not fit in int32_t, so a plain 32-bit subtraction
    // of the limits would overflow.
    constexpr int32_t least = std::numeric_limits<int32_t>::min();
    constexpr int32_t most = std::numeric_limits<int32_t>::max();
    // Shares 1.1 and -0.2 lie 176 and -32 pixels from the track's left edge and must clamp to the
    // limits. A quarter of -10..10 is -10 + 5 = -5, and half of 0..3 is 1.5, which rounds to 2.
    // The range 7..7 has no width and must give 7 anywhere.
    for (Case c :
         {Case{least, most, 1.1f, most}, Case{least, most, -0.2f, least}, Case{-10, 10, 0.25f, -5},
          Case{7, 7, 0.5f, 7}, Case{7, 7, 1.0f, 7}, Case{0, 3, 0.5f, 2}}) {
        SetUp();
        state = DialogUiState{};
        DialogView view{"Slider", {row(DialogRowKind::SliderRow, "Level")}};
        view.rows[0].minimum = c.minimum;
        view.rows[0].maximum = c.maximum;
        // Starts the position inside every range tested, 7..7 included.
        view.rows[0].position = c.minimum;
        DialogLayout layout = layout_dialog(view);
        float x = slider_track_left(layout) + 160.0f * c.share;
        auto events = pass(view, click(1, {x, row_centre(view, 0).y}));
        ASSERT_EQ(events.size(), 1u) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(events[0].kind, Kind::SetValue);
        EXPECT_EQ(events[0].value, c.expected)
            << c.minimum << ".." << c.maximum << " at " << c.share;
    }
}

// With no row able to take the focus, the arrows, Enter and a click give nothing, yet Escape still
// cancels, so such a dialog can be left.
TEST_F(DialogEvents, AllDisabledRowsKeepFocusZeroAndLoseTheirEvents) {
    DialogView view{
        "Nothing",
        {row(DialogRowKind::ButtonRow, "A", false), row(DialogRowKind::ButtonRow, "B", false)}};
    auto events = pass(view, joined({{key_down(SDLK_DOWN), key_down(SDLK_UP)},
                                     press(SDLK_RETURN),
                                     click(1, row_centre(view, 1)),
                                     press(SDLK_ESCAPE)}));
    EXPECT_EQ(state.focus, 0u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Cancel);
}

TEST_F(DialogEvents, AFocusThatLeftTheRowsMovesToTheFirstEnabled) {
    DialogView view = every_kind();
    // Marks the focus as already set, so the pass has to correct a stale index and not merely
    // choose a first one. Index 40 is past the eight rows; 7 is in range but disabled.
    state.has_focus = true;
    state.focus = 40;
    pass(view, {});
    EXPECT_EQ(state.focus, 1u);
    state.focus = 7; // disabled
    pass(view, {});
    EXPECT_EQ(state.focus, 1u);
}

// The game saw these presses, so it must also see their releases or it would go on treating them
// as held. They wait in state.deferred, and end_dialog_ui delivers them.
TEST_F(DialogEvents, ReleasesOfEarlierPressesReachTheGameAfterTheDialog) {
    DialogView view = every_kind();
    // Enter and the left button were down before the dialog opened.
    auto events = pass(view, {key_up(SDLK_RETURN), mouse_up(1, 10, 10), pad_up(0),
                              device_event(SDL_EVENT_GAMEPAD_REMOVED, 7)});
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(state.deferred.size(), 4u);
    EXPECT_TRUE(keyups().empty());
    end_dialog_ui(context, state);
    EXPECT_TRUE(state.deferred.empty());
    // SDLK_RETURN is 13, and so is the key code the game receives.
    EXPECT_EQ(keyups(), (std::vector<uint32_t>{13}));
    EXPECT_EQ(recorder.cursor_hidden, 1);
    // The dialog has presented over the game's picture, so the record of the last frame shown is
    // cleared.
    EXPECT_EQ(host.video->last_source, FrameSource::NothingYet);
    EXPECT_EQ(host.video->last_frame_counter, 0u);
}

// A press and its release that both fall inside the dialog cancel out: the held records end empty
// and no message reaches the game.
TEST_F(DialogEvents, PressesSeenInsideAreNotHandedOn) {
    DialogView view = every_kind();
    pass(view, {key_down('a'), key_up('a'), pad_down(3), pad_up(3), mouse_down(2, 1, 1),
                mouse_up(2, 1, 1)});
    EXPECT_TRUE(state.held_keys.empty());
    EXPECT_EQ(state.held_mouse_buttons, 0u);
    EXPECT_EQ(state.held_pad_buttons, 0u);
    end_dialog_ui(context, state);
    EXPECT_TRUE(host.message_queue.empty());
}

// The held buttons are bits of 32-bit masks, so 31 is the highest that fits, and shifting 1u by 40
// or 33 would be undefined. Button 31 is pressed and not released, so its bit stays set.
TEST_F(DialogEvents, ButtonsPastThirtyOneAreNeverRecorded) {
    DialogView view = every_kind();
    pass(view, {mouse_down(40, 1, 1), pad_down(33), mouse_up(40, 1, 1), pad_up(33),
                mouse_down(31, 1, 1)});
    EXPECT_EQ(state.held_mouse_buttons, 1u << 31);
    EXPECT_EQ(state.held_pad_buttons, 0u);
    // Both releases wait for the game as releases of unseen presses.
    ASSERT_EQ(state.deferred.size(), 2u);
}

TEST_F(DialogEvents, StickMotionInsideIsHandedOnAfterTheDialog) {
    DialogView view = every_kind();
    // The stick was pushed before the dialog and let go inside it; the trigger pressed inside.
    host.input.gamepad_axes[0] = 1.0f;
    // Axis 0 moves twice and only its final 0 counts afterwards. Axis 5 is the right trigger, and
    // 9 is past SDL3's six axes, 0 to 5, so it must be ignored.
    pass(view,
         {axis_motion(0, 32767), axis_motion(0, 0), axis_motion(5, 32767), axis_motion(9, 32767)});
    EXPECT_EQ(host.input.gamepad_axes[0], 1.0f);
    EXPECT_FALSE(host.input.trigger_down[1]);
    end_dialog_ui(context, state);
    EXPECT_EQ(host.input.gamepad_axes[0], 0.0f);
    EXPECT_TRUE(host.input.trigger_down[1]);
    // Handing the motion on also clears it, so it can't be applied twice.
    EXPECT_FALSE(state.axis_motion[0].has_value());
}

TEST_F(DialogEvents, HotkeysReachInputWithTheWindowInPlace) {
    DialogView view = every_kind();
    constexpr uint32_t f10 = 0x40000043;
    pass(view, {key_down(f10), key_up(f10)});
    EXPECT_TRUE(host.video->stats_visible);
    EXPECT_TRUE(state.held_keys.empty());
    // The press went to the input code and not into held_keys, so its release counts as that of an
    // unseen press and waits for the end of the dialog.
    EXPECT_EQ(state.deferred.size(), 1u);
}

// An added gamepad is opened during the pass itself, while a removal is put off until the dialog
// ends.
TEST_F(DialogEvents, GamepadsAddedInsideAreOpened) {
    DialogView view = every_kind();
    pass(view, {device_event(SDL_EVENT_GAMEPAD_ADDED, 9)});
    EXPECT_EQ(recorder.opened_gamepads, (std::vector<SDL_JoystickID>{9}));
}

// Without a video state the run returns before it touches the focus. The two calls at the end have
// no expectation of their own; they only have to return.
TEST_F(DialogEvents, WithoutAWindowThereIsNoPass) {
    host.video.reset();
    DialogView view = every_kind();
    EXPECT_TRUE(run_dialog_ui(context, view, state).empty());
    EXPECT_FALSE(state.has_focus);
    save_dialog_picture(context, view, "dialog-65");
    end_dialog_ui(context, state);
}

TEST_F(DialogEvents, APassSleepsOnlyWithoutVerticalSync) {
    DialogView view = every_kind();
    fake_now = 0;
    pass(view, {});
    EXPECT_EQ(fake_now, 0u);
    // The recording video starts with vertical sync on, where presenting sets the pace. With it
    // off, the pass must sleep by itself, which moves the fake clock.
    host.video->vsync = false;
    pass(view, {});
    EXPECT_EQ(fake_now, 16'667'000u);
}

} // namespace
} // namespace interface_test
