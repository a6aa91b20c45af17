// What the in-window dialog's events and the script's actions do to a hand-made dialog's
// controls, and which messages its procedure gets for them.
#include "loop_fixture.h"

#include <limits>

namespace recomp {
namespace {

using testing::events;

// A control with this style starts a new radio group; it is set on the first radio only, so the
// three radios of the dialog form one group.
constexpr uint32_t ws_group = 0x00020000;
// A list with this bit reports a chosen line to the procedure with WM_COMMAND. The quiet list
// lacks it, and its selection changes without a message.
constexpr uint32_t lbs_notify = 1;
// Turns a slider's messages from 276 (WM_HSCROLL) into 277 (WM_VSCROLL).
constexpr uint32_t tbs_vert = 2;
constexpr uint32_t bs_defpushbutton = 1;

constexpr ControlKind push{ControlType::Button, {ButtonType::Push, false}};
constexpr ControlKind own_radio{ControlType::Button, {ButtonType::Radio, true}};
constexpr ControlKind own_check{ControlType::Button, {ButtonType::Check, true}};
constexpr ControlKind list{ControlType::List, {}};
constexpr ControlKind slider{ControlType::Slider, {}};
constexpr ControlKind words{ControlType::Words, {}};
constexpr ControlKind other{ControlType::Other, {}};

// Control indexes of the dialog below.
enum : std::size_t {
    // These must stay in the order of the add() calls in SetUp, since each value serves as an
    // index into the dialog's controls. They are also the numbers in the expected texts:
    // scroll_bar is "c10" in calls().
    ok,
    cancel,
    radio_a,
    radio_b,
    radio_c,
    notify_list,
    wide_slider,
    check,
    label,
    vertical_slider,
    scroll_bar,
    quiet_list,
    grey_push,
};

// Puts a dialog straight into the host's list of open dialogs, without a template and without
// running the loop, so that each test can call the event and action functions directly. A test
// then compares calls(), what the procedure was told, with state(), what changed in the controls.
class DialogActions : public testing::DialogLoopTest {
public: // the cases' lambdas change the dialog through the fixture
    // The table tests call this again for each case, so it has to leave a fresh host, with this
    // dialog as the first open one, and no events from the case before.
    void SetUp() override {
        DialogLoopTest::SetUp();
        OpenDialog open;
        open.handle = dialog = take_handle(*host);
        open.procedure = testing::dialog_procedure_address;
        // A control's index is the number of add() calls before it, and its handle is taken at the
        // same moment.
        auto add = [&](ControlKind kind, uint32_t id, uint32_t style, std::string text) {
            DialogControl c;
            c.kind = kind;
            c.id = id;
            c.style = style;
            c.text = std::move(text);
            c.handle = take_handle(*host);
            open.controls.push_back(std::move(c));
        };
        add(push, 1, bs_defpushbutton, "OK");
        add(push, 2, 0, "Cancel");
        add(own_radio, 10, ws_group, "A");
        add(own_radio, 11, 0, "B");
        add(own_radio, 12, 0, "C");
        // The id has bits above the low sixteen to show what WM_COMMAND keeps of it: the wParam is
        // 0x10014, the notification code 1 in the high word and 0x0014 in the low one.
        add(list, 0xABCD0014, lbs_notify, "");
        add(slider, 30, 0, "");
        add(own_check, 40, 0, "Loud");
        add(words, 50, 0, "Words");
        add(slider, 31, tbs_vert, "");
        add(other, 60, 0, "Bar");
        add(list, 21, 0, "");
        add(push, 70, 0, "Grey");
        // The middle radio is the disabled one, so that a step from the first has something to
        // skip on its way to the third.
        open.controls[radio_b].disabled = true;
        open.controls[grey_push].disabled = true;
        open.controls[notify_list].items = {{"zero", 0}, {"one", 0}, {"two", 0}};
        open.controls[quiet_list].items = {{"only", 0}};
        // The range of this slider is left at its defaults, which the cases show to be 0 to 100.
        open.controls[wide_slider].slider_pos = 50;
        // A twentieth of this range is 1.5, so the slider shows the rounding down to a step of 1.
        open.controls[vertical_slider].slider_max = 30;
        host->open_dialogs.push_back(std::move(open));
    }

    HostState& machine() { return *host; }
    // Looks the control up anew at each call and throws on a bad index. The reference is good only
    // until the list of dialogs or its controls is rebuilt, as SetUp does.
    DialogControl& at(std::size_t index) { return host->open_dialogs.at(0).controls.at(index); }
    uint32_t handle_of(std::size_t index) { return at(index).handle; }

    // The procedure's calls as "message wparam lparam", lParam a control's index when it is one.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const auto& event : events) {
            uint32_t hwnd = 0, message = 0, wparam = 0, lparam = 0;
            // Events of other kinds, which the fixture keeps in the same list, don't yield all
            // four fields and are passed over. The message is printed in decimal and the other
            // numbers in hex, whose 0x prefix %x accepts.
            if (std::sscanf(event.c_str(), "dialog %x %u %x %x", &hwnd, &message, &wparam,
                            &lparam) != 4)
                continue;
            EXPECT_EQ(hwnd, dialog);
            std::string target = fmt::format("{:#x}", lparam);
            for (std::size_t i = 0; i < host->open_dialogs.at(0).controls.size(); ++i) {
                // A zero lParam stands for no control and stays "0x0", as in the command "273 0x2
                // 0x0" that Cancel sends first.
                if (lparam != 0 && at(i).handle == lparam)
                    target = fmt::format("c{}", i);
            }
            out.push_back(fmt::format("{} {:#x} {}", message, wparam, target));
        }
        return out;
    }

    // The changeable state: checked controls, list selections, slider positions.
    std::string state() {
        std::string out = "checked";
        // grey_push is the last index, so the loop covers the whole dialog. A control added after
        // it would be left out here unless the bound moves too.
        for (std::size_t i = 0; i <= grey_push; ++i) {
            if (at(i).checked)
                out += fmt::format(" {}", i);
        }
        auto selection = [](const DialogControl& c) {
            return c.selection ? fmt::format("{}", *c.selection) : std::string("-");
        };
        return out + fmt::format(" lines {} {} sliders {} {}", selection(at(notify_list)),
                                 selection(at(quiet_list)), at(wide_slider).slider_pos,
                                 at(vertical_slider).slider_pos);
    }

    uint32_t dialog = 0;
};

RowAction control_row(std::size_t index) {
    RowAction action;
    action.kind = RowAction::Kind::ControlAction;
    action.control = index;
    return action;
}
// An event's option is a position in this list, not a control index: option 2 is radio_c, which is
// control 4.
RowAction choice_row() {
    RowAction action;
    action.kind = RowAction::Kind::ChoiceAction;
    action.radios = {radio_a, radio_b, radio_c};
    return action;
}
RowAction item_row(std::size_t list_index, std::size_t line) {
    RowAction action;
    action.kind = RowAction::Kind::ItemAction;
    action.control = list_index;
    action.line = line;
    return action;
}

// The row is 0 because the table tests pass a single action. The value is a signed number of steps
// for Step and a position for SetValue; the option matters to Choose.
DialogUiEvent ui(DialogUiEventKind kind, int32_t value = 0, uint64_t option = 0) {
    return {.kind = kind, .value = value, .row = 0, .option = option};
}

constexpr auto activate = DialogUiEventKind::Activate;
constexpr auto step = DialogUiEventKind::Step;
constexpr auto choose = DialogUiEventKind::Choose;
constexpr auto set_value = DialogUiEventKind::SetValue;
constexpr auto cancel_event = DialogUiEventKind::Cancel;

// Runs each kind of event against each kind of row, including pairs that don't fit, such as a step
// on a push button, which must neither call the procedure nor change a control.
TEST_F(DialogActions, EventsActOnTheirRowsControls) {
    // The end of state() when no list or slider was touched: no selections, the wide slider at 50
    // and the vertical one at 0.
    const std::string rest = " lines - - sliders 50 0";
    const struct {
        const char* name;
        std::optional<std::size_t> checked_first; // a radio or the check box, before the event
        // For a choice row, Activate goes on to the next enabled radio and wraps, so c4 leads to
        // c2, while Step stops at the last one. With none checked, a step back lands on the last
        // radio.
        RowAction action;
        // A slider's step is a twentieth of its range, at least as the cases show it: 100 / 20 = 5
        // takes the wide slider from 50 to 55, and 30 / 20 cut to 1 takes the vertical one from 0
        // to 1.
        DialogUiEvent event;
        // 273 is WM_COMMAND with the control's id in wParam. A slider that moves sends two scroll
        // messages, first 1 for a rise or 0 for a fall, then 8 for the end of the scroll; one that
        // stays where it was sends none.
        std::vector<std::string> calls;
        std::string state;
    } cases[] = {
        {"push", {}, control_row(ok), ui(activate), {"273 0x1 c0"}, "checked" + rest},
        {"check box", {}, control_row(check), ui(activate), {"273 0x28 c7"}, "checked 7" + rest},
        {"check box again",
         check,
         control_row(check),
         ui(activate),
         {"273 0x28 c7"},
         "checked" + rest},
        {"other", {}, control_row(scroll_bar), ui(activate), {"273 0x3c c10"}, "checked" + rest},
        {"static text", {}, control_row(label), ui(activate), {}, "checked" + rest},
        {"disabled push", {}, control_row(grey_push), ui(activate), {}, "checked" + rest},
        {"radio row", {}, control_row(radio_c), ui(activate), {"273 0xc c4"}, "checked 4" + rest},
        {"choice, none checked",
         {},
         choice_row(),
         ui(activate),
         {"273 0xa c2"},
         "checked 2" + rest},
        {"choice wraps", radio_c, choice_row(), ui(activate), {"273 0xa c2"}, "checked 2" + rest},
        {"step skips the disabled radio",
         radio_a,
         choice_row(),
         ui(step, 1),
         {"273 0xc c4"},
         "checked 4" + rest},
        {"step stops at the end", radio_c, choice_row(), ui(step, 1), {}, "checked 4" + rest},
        {"step back from none", {}, choice_row(), ui(step, -1), {"273 0xc c4"}, "checked 4" + rest},
        {"choose", {}, choice_row(), ui(choose, 0, 2), {"273 0xc c4"}, "checked 4" + rest},
        {"choose a disabled radio",
         radio_a,
         choice_row(),
         ui(choose, 0, 1),
         {},
         "checked 2" + rest},
        {"choose past the options", {}, choice_row(), ui(choose, 0, 3), {}, "checked" + rest},
        {"list line",
         {},
         item_row(notify_list, 1),
         ui(activate),
         {"273 0x10014 c5"},
         "checked lines 1 - sliders 50 0"},
        {"list line out of range",
         {},
         item_row(notify_list, 3),
         ui(activate),
         {},
         "checked" + rest},
        {"quiet list",
         {},
         item_row(quiet_list, 0),
         ui(activate),
         {},
         "checked lines - 0 sliders 50 0"},
        {"step on a list line", {}, item_row(notify_list, 0), ui(step, 1), {}, "checked" + rest},
        {"slider steps by a twentieth",
         {},
         control_row(wide_slider),
         ui(step, 1),
         {"276 0x1 c6", "276 0x8 c6"},
         "checked lines - - sliders 55 0"},
        {"narrow slider steps by one",
         {},
         control_row(vertical_slider),
         ui(step, 1),
         {"277 0x1 c9", "277 0x8 c9"},
         "checked lines - - sliders 50 1"},
        {"slider at its end", {}, control_row(vertical_slider), ui(step, -1), {}, "checked" + rest},
        {"slider set past its end",
         {},
         control_row(wide_slider),
         ui(set_value, 1000),
         {"276 0x1 c6", "276 0x8 c6"},
         "checked lines - - sliders 100 0"},
        {"slider set lower",
         {},
         control_row(wide_slider),
         ui(set_value, 10),
         {"276 0x0 c6", "276 0x8 c6"},
         "checked lines - - sliders 10 0"},
        {"step on a push", {}, control_row(ok), ui(step, 1), {}, "checked" + rest},
        {"set value on a choice", {}, choice_row(), ui(set_value, 1), {}, "checked" + rest},
        {"no action", {}, RowAction{}, ui(activate), {}, "checked" + rest},
        {"cancel presses the one plain push",
         {},
         RowAction{},
         ui(cancel_event),
         {"273 0x2 0x0", "273 0x2 c1"},
         "checked" + rest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Set on the control directly, not by a click, so that no message for it gets into
        // calls().
        if (c.checked_first)
            at(*c.checked_first).checked = true;
        std::vector<RowAction> actions{c.action};
        apply_dialog_event(ctx(), dialog, actions, c.event);
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(state(), c.state);
    }
}

// An event can name a row that has no action, past the end of the list or in an empty one, and is
// then dropped. Cancel belongs to the whole dialog, so its row is never looked up: row 7 of no
// rows still works.
TEST_F(DialogActions, EventsOnMissingRowsDoNothingButCancel) {
    std::vector<RowAction> actions{control_row(ok)};
    apply_dialog_event(ctx(), dialog, actions, {.kind = activate, .row = 1});
    apply_dialog_event(ctx(), dialog, {}, {.kind = step, .value = 1, .row = 0});
    EXPECT_TRUE(calls().empty());
    apply_dialog_event(ctx(), dialog, {}, {.kind = cancel_event, .row = 7});
    EXPECT_EQ(calls(), (std::vector<std::string>{"273 0x2 0x0", "273 0x2 c1"}));
}

// Cancel first sends the command 2 without a control, then presses a button if the choice is
// clear: the one usable push that isn't the default, else the default one, and among several plain
// pushes the one labelled Ok. Hidden and disabled buttons don't count.
TEST_F(DialogActions, CancelPressesTheDialogsOneObviousButton) {
    const struct {
        const char* name;
        std::function<void(DialogActions&)> change;
        std::vector<std::string> calls;
    } cases[] = {
        {"one plain push", [](DialogActions&) {}, {"273 0x2 0x0", "273 0x2 c1"}},
        {"only a default push",
         [](DialogActions& t) { t.at(cancel).hidden = true; },
         {"273 0x2 0x0", "273 0x1 c0"}},
        {"two plain pushes, one of them Ok",
         [](DialogActions& t) {
             // Without the default style this button is a plain push like Cancel, so there are two
             // to choose from and the text has to decide.
             t.at(ok).style = 0;
             // The mnemonic's ampersand and the letters' case must not matter when the text is
             // compared with Ok.
             t.at(ok).text = "&oK";
         },
         {"273 0x2 0x0", "273 0x1 c0"}},
        {"two plain pushes, no Ok",
         [](DialogActions& t) {
             t.at(ok).style = 0;
             t.at(ok).text = "Yes";
         },
         {"273 0x2 0x0"}},
        {"the Ok push is disabled",
         [](DialogActions& t) {
             t.at(ok).style = 0;
             t.at(ok).disabled = true;
             // Keeps two plain pushes usable, this one and Cancel. With a single one left, that
             // one would be pressed and the disabled Ok would prove nothing.
             t.at(grey_push).disabled = false;
         },
         {"273 0x2 0x0"}},
        {"the procedure ends the dialog itself",
         [](DialogActions& t) {
             // Ends the dialog during the first of the two messages; the button press that would
             // follow must then be left out. The next SetUp or TearDown removes the hook, which
             // refers to this fixture.
             testing::dialog_hook = [&t](CpuContext&, uint32_t, uint32_t, uint32_t wparam,
                                         uint32_t) {
                 if (wparam == 2)
                     end_dialog(t.machine(), t.dialog, 2);
             };
         },
         {"273 0x2 0x0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.change(*this);
        press_for_cancel(ctx(), dialog);
        EXPECT_EQ(calls(), c.calls);
    }
}

// The width of this range, 2^32 - 1, doesn't fit in an int32_t, nor does the sum of a position
// near the end and one step, so both have to be worked out in wider numbers before clamping.
TEST_F(DialogActions, FullRangeSlidersStepAndClampWithoutOverflow) {
    constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int32_t highest = std::numeric_limits<int32_t>::max();
    at(wide_slider).slider_min = lowest;
    at(wide_slider).slider_max = highest;
    at(wide_slider).slider_pos = 0;
    std::vector<RowAction> actions{control_row(wide_slider)};
    apply_dialog_event(ctx(), dialog, actions, ui(step, 1));
    // 4,294,967,295 / 20 is 214,748,364.75, and the fraction is dropped.
    EXPECT_EQ(at(wide_slider).slider_pos, 214'748'364) << "(2^32 - 1) / 20";
    at(wide_slider).slider_pos = highest - 1;
    apply_dialog_event(ctx(), dialog, actions, ui(step, 1));
    EXPECT_EQ(at(wide_slider).slider_pos, highest);
    // The largest count of steps times the step size is about 4.6 * 10^17, which a 64-bit integer
    // still holds, so the clamp sees the true sum.
    apply_dialog_event(ctx(), dialog, actions, ui(step, highest));
    EXPECT_EQ(at(wide_slider).slider_pos, highest);
    apply_dialog_event(ctx(), dialog, actions, ui(step, lowest));
    EXPECT_EQ(at(wide_slider).slider_pos, lowest);
    // The position has to be clamped while it is still 64 bits wide: cut to 32 bits first, this
    // value would be -1 instead of the highest position.
    set_slider_position(ctx(), dialog, wide_slider, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(at(wide_slider).slider_pos, highest);

    // A reversed range holds the slider at its minimum.
    at(vertical_slider).slider_min = 40;
    // With the ends swapped there is no position between them, and -1000 lies below both; the
    // answer is slider_min, 40, and not the smaller number -40.
    at(vertical_slider).slider_max = -40;
    set_slider_position(ctx(), dialog, vertical_slider, -1000);
    EXPECT_EQ(at(vertical_slider).slider_pos, 40);
    at(vertical_slider).disabled = true;
    set_slider_position(ctx(), dialog, vertical_slider, 0);
    EXPECT_EQ(at(vertical_slider).slider_pos, 40) << "a disabled slider stays";
}

// The script names controls by id, not by index or row. An unknown id is reported on stdout and
// the actions after it still run; a disabled control is passed over without a word.
TEST_F(DialogActions, ScriptActionsNameTheirControlsById) {
    // Gives the negative slide a low end other than 0. The value 3,000,000,000 read as a signed
    // 32-bit number is -1,294,967,296, which is clamped to -5.
    at(wide_slider).slider_min = -5;
    const DialogAction actions[] = {
        {.kind = DialogAction::press, .control_id = 40},
        {.kind = DialogAction::slide, .control_id = 30, .value = 50},            // already there
        {.kind = DialogAction::slide, .control_id = 30, .value = 3'000'000'000}, // negative
        {.kind = DialogAction::line, .control_id = 0xABCD0014, .value = 2},
        {.kind = DialogAction::line, .control_id = 0xABCD0014, .value = uint64_t(1) << 32},
        {.kind = DialogAction::press, .control_id = 0x999},
        {.kind = DialogAction::press, .control_id = 70}, // disabled
    };
    std::string out =
        testing::captured_stdout([&] { apply_dialog_actions(ctx(), dialog, actions); });
    EXPECT_EQ(out, "the dialog has no control 0x999\n");
    EXPECT_EQ(calls(), (std::vector<std::string>{"273 0x28 c7", "276 0x0 c6", "276 0x8 c6",
                                                 "273 0x10014 c5"}));
    EXPECT_EQ(state(), "checked 7 lines 2 - sliders -5 0");
}

// An ended dialog is still in the list until its loop removes it, so its controls can be found and
// changed, but its procedure must not hear of it. A handle that no open dialog has leaves
// everything alone.
TEST_F(DialogActions, ActionsOnAGoneOrEndedDialogCallNothing) {
    end_dialog(*host, dialog, 5);
    click_control(ctx(), dialog, check);
    EXPECT_TRUE(at(check).checked) << "an ended dialog's controls still change";
    select_list_line(ctx(), dialog, notify_list, 0);
    press_for_cancel(ctx(), dialog);
    EXPECT_TRUE(calls().empty());

    // Far past the handles SetUp took, so it matches neither the dialog nor a control.
    uint32_t gone = dialog + 0x1000;
    click_control(ctx(), gone, check);
    step_choice(ctx(), gone, std::vector<std::size_t>{radio_a}, 1, ChoiceEnds::Wrap);
    set_slider_position(ctx(), gone, wide_slider, 7);
    send_scroll_end(ctx(), gone, wm_hscroll, handle_of(wide_slider));
    // The ended dialog is still the first in the list; its slider would be at 7 if the unknown
    // handle had been taken for it.
    EXPECT_EQ(at(wide_slider).slider_pos, 50);
    EXPECT_TRUE(events.empty());
}

} // namespace
} // namespace recomp
