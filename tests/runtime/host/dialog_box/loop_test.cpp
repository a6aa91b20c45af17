// The dialog box run loop on the fixture's windres-built dialogs, headless, on the fake clock:
// the in-window dialog and the script are played pass by pass by the test.
#include "loop_fixture.h"

#include "host/dialog_box/dialog_messages.h"
#include "host/video/video_state.h"

namespace recomp {
namespace {

using testing::events;
using testing::script_passes;
using testing::ui_passes;

constexpr uint32_t settings = 0x67; // 103 in the fixture
constexpr uint32_t small = 0x69;    // 105
constexpr uint32_t main_window = 0x999;

// A made-up address that the fake SDL functions only compare. It must not reach a real SDL call.
SDL_Window* const fake_window = reinterpret_cast<SDL_Window*>(0x1000);

// Runs whole dialogs through run_dialog_box. Without further setup they are headless;
// open_fake_video() makes them interactive, and start_script() hands them to the script even when
// there is a window.
class DialogLoop : public testing::DialogLoopTest {
protected:
    void SetUp() override {
        DialogLoopTest::SetUp();
        load_fixture();
        host->main_window = main_window;
        // A 10 ms timer that belongs to the main window. Dialogs must neither fire it nor remove
        // it, which the tests check through timer_windows() and the message queue.
        add_window_timer(*host, main_window, 1, 10, 0);
        // Set so that a test can see the dialog clear it.
        host->menu_command_chosen = true;
    }

    // Gives the host a window and a captured mouse, with SDL calls that are recorded in events, so
    // their order against the procedure's calls can be checked.
    void open_fake_video() {
        host->video = std::make_unique<VideoState>();
        host->video->window = fake_window;
        host->video->relative_mouse = true;
        host->video->sdl.SDL_SetWindowRelativeMouseMode = [](SDL_Window* window, bool on) {
            events.push_back(fmt::format("relative {} {}", window == fake_window, on));
            return true;
        };
        host->video->sdl.SDL_ShowCursor = [] {
            events.push_back("show cursor");
            return true;
        };
    }

    // The handle the next dialog will take.
    uint32_t next_dialog() const { return host->next_handle + 4; }

    std::vector<uint32_t> timer_windows() const {
        std::vector<uint32_t> out;
        for (const WindowTimer& timer : host->window_timers)
            out.push_back(timer.hwnd);
        return out;
    }

    // Has to match the format that the fixture's dialog_procedure records, the message in decimal
    // and the rest in hex.
    std::string dialog_call(uint32_t dialog, uint32_t message, uint32_t wparam, uint32_t lparam) {
        return fmt::format("dialog {:#x} {} {:#x} {:#x}", dialog, message, wparam, lparam);
    }
};

uint64_t row_of_kind(const DialogView& view, DialogRowKind kind) {
    for (std::size_t i = 0; i < view.rows.size(); ++i) {
        if (view.rows[i].kind == kind)
            return i;
    }
    ADD_FAILURE() << "no such row";
    return view.rows.size();
}

// With neither a window nor a script nobody could answer, so the dialog closes with 2, the Cancel
// result, after a single pass. The procedure still gets its WM_INITDIALOG.
TEST_F(DialogLoop, HeadlessDialogsAnswerCancelAtOnceAndLeaveNothingBehind) {
    uint32_t dialog = next_dialog();
    testing::dialog_hook = [&](CpuContext& context, uint32_t hwnd, uint32_t message, uint32_t,
                               uint32_t) {
        // A timer the dialog never removes itself; it has to be gone once the dialog has closed.
        if (message == wm_initdialog)
            add_window_timer(*context.host, hwnd, 5, 10, 0);
    };
    int32_t result = 0;
    std::string out = testing::captured_stdout([&] { result = run(settings); });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(out, "dialog 0x67 can't be shown without a window, and answers Cancel\n"
                   "dialog 0x67 closed with 2\n");
    // 272 is WM_INITDIALOG, with the first control's handle in wParam and the caller's parameter
    // in lParam.
    EXPECT_EQ(events, (std::vector<std::string>{dialog_call(dialog, 272, dialog + 4, 0x1234),
                                                "mix_audio_tick"}))
        << "the procedure is not told about the system's Cancel";
    EXPECT_TRUE(host->open_dialogs.empty());
    EXPECT_EQ(timer_windows(), std::vector<uint32_t>{main_window});
    EXPECT_FALSE(host->menu_command_chosen);
    EXPECT_EQ(host->next_handle, dialog + 4 * 10) << "the dialog and its ten controls";
}

// Goes through the guest's DialogBoxParamA, not run(), to check the answer and the stack as the
// guest sees them. No handle may be used up by the failure.
TEST_F(DialogLoop, MissingTemplatesAnswerMinusOneAndOpenNothing) {
    uint32_t handles = host->next_handle;
    std::string out = testing::captured_stdout([&] {
        EXPECT_EQ(user32("DialogBoxParamA",
                         {0x400000, 0x99, main_window, testing::dialog_procedure_address, 0}),
                  0xFFFFFFFFu);
    });
    // The return address and five arguments of four bytes each, which a stdcall function removes
    // itself.
    EXPECT_EQ(esp_rise, 4u + 20u);
    EXPECT_EQ(out, "dialog 0x99 isn't in the program's resources\n");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(host->next_handle, handles);
}

// The procedure may end the dialog before the loop starts. All four ways of running must notice
// that on the first pass, before a view is drawn, printed or saved, and the headless one must
// answer 7 and not Cancel.
TEST_F(DialogLoop, EndDialogDuringInitEndsAtTheFirstPassBeforeAnythingIsShown) {
    const struct {
        const char* name;
        bool video;
        bool script;
    } cases[] = {
        {"interactive", true, false},
        {"scripted with a window", true, true},
        {"scripted", false, true},
        {"headless", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.video)
            open_fake_video();
        if (c.script)
            start_script();
        uint32_t dialog = next_dialog();
        testing::dialog_hook = [&](CpuContext&, uint32_t hwnd, uint32_t message, uint32_t,
                                   uint32_t) {
            if (message == wm_initdialog)
                end_dialog(*host, hwnd, 7);
        };
        int32_t result = 0;
        std::string out = testing::captured_stdout([&] { result = run(settings, 0); });
        EXPECT_EQ(result, 7);
        EXPECT_EQ(out, "dialog 0x67 closed with 7\n");
        std::vector<std::string> expected{dialog_call(dialog, 272, dialog + 4, 0)};
        // No "run_dialog_ui" is among them, since the first pass stops before it, but
        // end_dialog_ui still comes to match the interactive start.
        if (c.video && !c.script) // the mouse is switched after WM_INITDIALOG, whatever it did
            expected = {expected[0], "relative true false", "show cursor", "end_dialog_ui"};
        EXPECT_EQ(loop_events(), expected);
        if (c.video) {
            // Only the interactive dialog releases the captured mouse; with a script the flag
            // stays true.
            EXPECT_EQ(host->video->relative_mouse, c.script);
        }
    }
}

// Each pass builds its view from the controls as they are then, so the second pass sees what the
// events of the first one did.
TEST_F(DialogLoop, InteractivePassesApplyTheirEventsToTheNewestView) {
    open_fake_video();
    uint32_t dialog = next_dialog();
    // The third control of the template, after OK and Cancel; the slider is the eighth.
    uint32_t low = dialog + 4 * 3;
    uint32_t slider = dialog + 4 * 8;
    uint32_t cancel = dialog + 4 * 2;
    testing::dialog_hook = [&](CpuContext&, uint32_t hwnd, uint32_t message, uint32_t,
                               uint32_t lparam) {
        if (message == wm_command && lparam == cancel)
            end_dialog(*host, hwnd, 3);
    };
    ui_passes.push_back([](const DialogView& view) {
        // Both events come from one pass and name rows of the same view; they are applied in this
        // order, as the messages below show.
        return std::vector<DialogUiEvent>{
            {.kind = DialogUiEventKind::Activate, .row = testing::row_of(view, "Low")},
            {.kind = DialogUiEventKind::Step,
             .value = 1,
             .row = row_of_kind(view, DialogRowKind::SliderRow)}};
    });
    ui_passes.push_back([](const DialogView& view) {
        EXPECT_TRUE(view.rows[testing::row_of(view, "Low")].checked);
        // One step of the default range is 100 / 20 = 5, counted from 0.
        EXPECT_EQ(view.rows[row_of_kind(view, DialogRowKind::SliderRow)].position, 5);
        return std::vector<DialogUiEvent>{};
    });
    ui_passes.push_back([](const DialogView&) {
        // There is no row 99, and Cancel doesn't need one.
        return std::vector<DialogUiEvent>{{.kind = DialogUiEventKind::Cancel, .row = 99}};
    });
    int32_t result = 0;
    std::string out = testing::captured_stdout([&] { result = run(settings); });
    EXPECT_EQ(result, 3);
    EXPECT_EQ(out, "dialog 0x67 closed with 3\n");
    // Cancel arrives as two commands, first without a control and then as a press of the Cancel
    // button. The hook waits for the second, so both are in the list before end_dialog_ui.
    EXPECT_EQ(events, (std::vector<std::string>{
                          dialog_call(dialog, 272, dialog + 4, 0x1234),
                          "relative true false",
                          "show cursor",
                          "mix_audio_tick",
                          "run_dialog_ui",
                          dialog_call(dialog, 273, 201, low),
                          dialog_call(dialog, 276, 1, slider),
                          dialog_call(dialog, 276, 8, slider),
                          "mix_audio_tick",
                          "run_dialog_ui",
                          "mix_audio_tick",
                          "run_dialog_ui",
                          dialog_call(dialog, 273, 2, 0),
                          dialog_call(dialog, 273, 2, cancel),
                          "end_dialog_ui",
                      }));
    EXPECT_TRUE(ui_passes.empty());
}

// Under a script each pass runs the script, applies the actions it queued, and prints and pictures
// the view if that differs from the last one. A pass that goes on then sleeps 5 ms on the fake
// clock.
TEST_F(DialogLoop, ScriptedDialogsPrintChangesOnlyAndSleepFiveAccountedMsPerPass) {
    start_script();
    uint32_t dialog = next_dialog();
    // Two passes that change nothing, after which the view must still have been printed once.
    script_passes.push_back([](HostState&) {});
    script_passes.push_back([](HostState&) {});
    script_passes.push_back([](HostState& host) {
        queue_dialog_action(host, {.kind = DialogAction::press, .control_id = 201});
    });
    // An action for an unknown control prints its complaint but changes nothing, so no third view
    // or picture follows.
    script_passes.push_back([](HostState& host) {
        queue_dialog_action(host, {.kind = DialogAction::press, .control_id = 0x999});
    });
    // The rows below the two radios, which are the same in both printed views.
    const std::string view_lines = "  Name:\n"
                                   "  \n"
                                   "  : 0 of 0 to 100\n"
                                   "  Tab     here \"quoted\"\n"
                                   "  OK (button)\n"
                                   "  Cancel (button)\n";
    int32_t result = 0;
    std::string out = testing::captured_stdout([&] { result = run(settings); });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(out, "dialog \"Settings\":\n  Low [ ]\n  High [ ]\n" + view_lines +
                       "dialog \"Settings\":\n  Low [x]\n  High [ ]\n" + view_lines +
                       "the dialog has no control 0x999\n"
                       "the script ended with dialog 0x67 open, which answers Cancel\n"
                       "dialog 0x67 closed with 2\n");
    std::vector<std::string> expected{dialog_call(dialog, 272, dialog + 4, 0x1234),
                                      "picture dialog-67 Settings"};
    // The press is queued during the third run of the script, so its message can only come after
    // that run.
    for (int pass = 0; pass < 3; ++pass)
        expected.push_back("run_script");
    expected.push_back(dialog_call(dialog, 273, 201, dialog + 12));
    expected.push_back("picture dialog-67 Settings");
    expected.push_back("run_script");
    // The fifth run finds no passes left and empties the script's steps; the dialog then answers
    // Cancel by itself, without telling the procedure.
    expected.push_back("run_script");
    EXPECT_EQ(loop_events(), expected);
    // Five passes, the last of which ends the dialog before its sleep: 4 * 5 ms make the 20 ms
    // below.
    EXPECT_EQ(testing::fake_sleeps, 4u) << "one sleep after each pass that goes on";
    EXPECT_EQ(testing::fake_now_ns, start_ns + 20 * ms);
    EXPECT_DOUBLE_EQ(host->slept_seconds, 0.020);
    // The 10 ms timer came due during those 20 ms, yet no message was queued for it.
    EXPECT_TRUE(host->message_queue.empty()) << "the main window's timer waits";
}

// A timer's handler may add and remove timers, so the loop first collects the due ones and sets
// their next times, and only then calls them. Changes made by a handler can't upset that round.
TEST_F(DialogLoop, DueDialogTimersAreAllTakenAndReArmedBeforeAnyIsCalled) {
    start_script();
    // Four passes here and a fifth that finds the script empty, five in all.
    for (int pass = 0; pass < 4; ++pass)
        script_passes.push_back([](HostState&) {});
    uint32_t dialog = next_dialog();
    std::vector<uint64_t> second_due_when_first_fired;
    testing::dialog_hook = [&](CpuContext& context, uint32_t hwnd, uint32_t message,
                               uint32_t wparam, uint32_t) {
        HostState& state = *context.host;
        if (message == wm_initdialog) {
            add_window_timer(state, hwnd, 5, 10, 0);
            add_window_timer(state, hwnd, 6, 10, testing::timer_procedure_address);
        }
        // Acts on the first firing only; timer 5 fires again at 20 ms, when timer 6 is gone and
        // timer 7 must not be set a second time.
        if (message == wm_timer && wparam == 5 && second_due_when_first_fired.empty()) {
            for (const WindowTimer& timer : state.window_timers) {
                // Read before the removal below. Timer 6 hasn't been called yet, but its next time
                // already stands at 20 ms.
                if (timer.id == 6)
                    second_due_when_first_fired.push_back(timer.due_ns);
            }
            // Comes too late for this round: timer 6 was already taken with timer 5 and is still
            // called once at 10 ms, but not at 20 ms.
            remove_window_timers(state, hwnd, 6);
            add_window_timer(state, hwnd, 7, 10, 0);
        }
    };
    testing::captured_stdout([&] { EXPECT_EQ(run(settings), 2); });
    // Passes run at 0, 5, 10, 15 and 20 ms: timer 5 is due at 10 and 20, timer 7 (set at 10) at 20.
    std::vector<std::string> fired;
    for (const auto& event : events) {
        // The first test catches the timer procedure's own events, the second the WM_TIMER
        // messages (275) that go to the dialog procedure because their timer has no procedure.
        if (event.starts_with("timer") || event.find(" 275 ") != std::string::npos)
            fired.push_back(event);
    }
    EXPECT_EQ(fired, (std::vector<std::string>{
                         dialog_call(dialog, 275, 5, 0),
                         fmt::format("timer {:#x} 275 0x6 10", dialog),
                         dialog_call(dialog, 275, 5, 0),
                         dialog_call(dialog, 275, 7, 0),
                     }));
    EXPECT_EQ(second_due_when_first_fired, std::vector<uint64_t>{start_ns + 20 * ms});
    EXPECT_EQ(timer_windows(), std::vector<uint32_t>{main_window});
    EXPECT_TRUE(host->message_queue.empty());
}

// The outer dialog's OK opens a second dialog from within the procedure, so the inner loop runs to
// its end while the outer one is in the middle of applying an event. The outer dialog must then
// carry on with its controls and timer intact.
TEST_F(DialogLoop, NestedDialogsRunInsideTheirOwnersProcedure) {
    open_fake_video();
    uint32_t outer = next_dialog();
    // The outer dialog takes its own handle and ten for its controls, so the inner one is the
    // eleventh after it.
    uint32_t inner = outer + 4 * 11;
    std::vector<int32_t> inner_results;
    std::vector<std::vector<uint32_t>> timers_after_inner;
    // This hook is entered again for the inner dialog while the outer call is still inside it, so
    // it tells the two apart by hwnd.
    testing::dialog_hook = [&](CpuContext& context, uint32_t hwnd, uint32_t message,
                               uint32_t wparam, uint32_t lparam) {
        // Both dialogs use timer id 1, so closing the inner one must remove timers by window and
        // not by id alone.
        if (message == wm_initdialog)
            add_window_timer(*context.host, hwnd, 1, 1000, 0);
        if (hwnd == outer && message == wm_command && wparam == 1) {
            inner_results.push_back(
                run_dialog_box(context, small, testing::dialog_procedure_address, 0x55));
            timers_after_inner.push_back(timer_windows());
        }
        // True already for Cancel's first command, which has no control, so the inner dialog ends
        // without a button press.
        if (hwnd == inner && message == wm_command && wparam == 2)
            end_dialog(*context.host, hwnd, 9);
        // The lParam is set because this end comes from the Cancel button's own row.
        if (hwnd == outer && message == wm_command && wparam == 2 && lparam != 0)
            end_dialog(*context.host, hwnd, 4);
    };
    // The two loops draw from one queue, so the order of the passes is the nesting: outer, inner,
    // outer.
    ui_passes.push_back([](const DialogView& view) {
        EXPECT_EQ(view.title, "Settings");
        return std::vector<DialogUiEvent>{
            {.kind = DialogUiEventKind::Activate, .row = testing::row_of(view, "OK")}};
    });
    ui_passes.push_back([](const DialogView& view) {
        EXPECT_EQ(view.title, "");
        return std::vector<DialogUiEvent>{{.kind = DialogUiEventKind::Cancel}};
    });
    ui_passes.push_back([](const DialogView& view) {
        EXPECT_EQ(view.title, "Settings");
        return std::vector<DialogUiEvent>{
            {.kind = DialogUiEventKind::Activate, .row = testing::row_of(view, "Cancel")}};
    });
    int32_t result = 0;
    std::string out = testing::captured_stdout([&] { result = run(settings); });
    EXPECT_EQ(result, 4);
    EXPECT_EQ(out, "dialog 0x69 closed with 9\ndialog 0x67 closed with 4\n");
    EXPECT_EQ(inner_results, std::vector<int32_t>{9});
    // Taken right after the inner dialog returned: its timer is gone and the outer one's is still
    // there.
    EXPECT_EQ(timers_after_inner, (std::vector<std::vector<uint32_t>>{{main_window, outer}}));
    EXPECT_EQ(timer_windows(), std::vector<uint32_t>{main_window});
    EXPECT_TRUE(host->open_dialogs.empty());
    EXPECT_EQ(std::count(events.begin(), events.end(), "end_dialog_ui"), 2);
}

// The procedure can empty the list of open dialogs under the running loop. The loop has to look
// its dialog up again after the call, find nothing, and answer 2 without touching the lost entry.
TEST_F(DialogLoop, ADialogThatLeavesTheStackEndsWithCancel) {
    testing::dialog_hook = [&](CpuContext& context, uint32_t, uint32_t message, uint32_t,
                               uint32_t) {
        if (message == wm_initdialog)
            context.host->open_dialogs.clear();
    };
    int32_t result = 0;
    std::string out = testing::captured_stdout([&] { result = run(small); });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(out, "dialog 0x69 closed with 2\n");
    // The one event is WM_INITDIALOG itself.
    EXPECT_EQ(loop_events().size(), 1u) << "no pass ran";
}

} // namespace
} // namespace recomp
