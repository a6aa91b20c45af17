// The message pump on a fake clock, with recording neighbours.
#include "window_fixture.h"

#include "allocation_counter.h"

namespace recomp {
namespace {

using testing::events;
using testing::fake_now_ns;
using testing::fake_sleeps;

class Pump : public testing::WindowTest {
protected:
    // The zeros ask for any window and any message. The last argument decides whether the message
    // is taken from the ring or only looked at.
    uint32_t peek(bool remove) { return user32("PeekMessageA", {msg, 0, 0, 0, remove ? 1u : 0u}); }

    // The messages a run of removing peeks hands over until the ring is empty.
    std::vector<std::string> drain() {
        std::vector<std::string> out;
        // Each peek runs the whole pump, so timers that are due join the ring on the way. The loop
        // ends because the fake clock stands still and a fired timer isn't due again.
        while (peek(true) == 1) {
            auto message = read_msg();
            out.push_back(
                fmt::format("{} {:#x} {:#x}", message.message, message.wparam, message.lparam));
        }
        return out;
    }

    // Everything the in-window menu needs to open by itself.
    void show_menu_and_picture() {
        host->main_menu = 0x500;
        host->ddraw.dib_frame.emplace(640 * 480);
    }
};

TEST_F(Pump, RunsItsStepsInOrder) {
    open_window(0x500);
    host->ddraw.dib_frame.emplace(640 * 480);
    user32("SetTimer", {host->main_window, 1, 10, 0});
    host->menu_open_pending = true;
    // With both flags set, the menu opens twice in one peek: first by itself, then on request.
    host->menu_requested = true;
    host->pump_neighbours.open_menu_bar = [](CpuContext& context) {
        const HostState& host = *context.host;
        // Records the flags as they are during the call. Each must be cleared before its own
        // opening, so the first call sees only the request left and the second sees neither.
        events.push_back(fmt::format("open_menu_bar pending={} requested={} ring={}",
                                     host.menu_open_pending, host.menu_requested,
                                     host.message_queue.size()));
    };
    // Makes the timer due. Its message is in the ring before the menu opens, which is why both
    // calls report a ring of 1.
    fake_now_ns += 10 * ms;
    // Drops what opening the window recorded, leaving the events of a single peek.
    events.clear();
    EXPECT_EQ(peek(true), 1u);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "run_script",
                          "present_frame",
                          "gamepad_cursor",
                          "mix_audio_tick",
                          "open_menu_bar pending=false requested=true ring=1",
                          "open_menu_bar pending=false requested=false ring=1",
                      }));
    EXPECT_EQ(read_msg().message, wm_timer);
}

TEST_F(Pump, OpensTheMenuByItselfOnlyWithMenuPictureAndNoChoice) {
    struct Case {
        uint32_t menu;
        bool picture;
        bool chosen;
        bool pending;
        bool requested;
        // How often the menu opens within one peek. The two routes are independent: a command
        // already chosen blocks the automatic one but not a request, and both together give 2.
        int opened;
        bool pending_after;
    };
    const Case cases[] = {
        {0x500, true, false, true, false, 1, false},
        {0x500, true, false, false, false, 0, false},
        {0, true, false, true, false, 0, true},
        {0x500, false, false, true, false, 0, true},
        {0x500, true, true, true, false, 0, true},
        // A request opens it whenever there is a menu, and is used up either way.
        {0x500, false, true, false, true, 1, false},
        {0, true, false, false, true, 0, false},
        {0x500, true, false, true, true, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("menu {} picture {} chosen {} pending {} requested {}", c.menu,
                                 c.picture, c.chosen, c.pending, c.requested));
        host->main_menu = c.menu;
        host->ddraw.dib_frame.reset();
        if (c.picture)
            host->ddraw.dib_frame.emplace(640 * 480);
        host->menu_command_chosen = c.chosen;
        host->menu_open_pending = c.pending;
        host->menu_requested = c.requested;
        events.clear();
        EXPECT_EQ(peek(true), 0u);
        EXPECT_EQ(std::count(events.begin(), events.end(), "open_menu_bar"), c.opened);
        // A pending opening that can't happen yet waits for a later peek, while a request is
        // dropped at once.
        EXPECT_EQ(host->menu_open_pending, c.pending_after);
        EXPECT_FALSE(host->menu_requested);
    }
}

TEST_F(Pump, OnlyRemovedReleasesOfReturnEscapeSpaceOrTheLeftButtonRearmTheMenu) {
    struct Case {
        uint32_t message;
        uint32_t wparam;
        bool rearms;
    };
    // 0x10D has 13 in its low byte, so that case would rearm the menu if less than the whole
    // wParam were compared.
    const Case cases[] = {
        {wm_keyup, 13, true},     {wm_keyup, 27, true},     {wm_keyup, 32, true},
        {wm_lbuttonup, 0, true},  {wm_keyup, 65, false},    {wm_keydown, 13, false},
        {wm_keyup, 0x10D, false}, {wm_rbuttonup, 0, false}, {wm_lbuttondown, 0, false},
        {wm_char, 13, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.message, c.wparam));
        // With false, a command counts as already chosen, and then even a fitting release must
        // leave the menu closed.
        for (bool automatic : {true, false}) {
            host->main_menu = 0x500;
            host->ddraw.dib_frame.emplace(640 * 480);
            host->menu_command_chosen = !automatic;
            host->menu_open_pending = false;
            queue_message(*host, c.message, c.wparam, 0);
            // Looking without taking repeats the message and never rearms.
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(peek(false), 1u);
                EXPECT_EQ(read_msg().message, c.message);
                EXPECT_FALSE(host->menu_open_pending);
            }
            // Taking the message arms the menu only after this peek's own chance to open it has
            // passed. The flag is therefore still set here, and the opening comes with the next
            // peek.
            EXPECT_EQ(peek(true), 1u);
            EXPECT_EQ(host->menu_open_pending, c.rearms && automatic) << automatic;
            events.clear();
            EXPECT_EQ(peek(true), 0u);
            EXPECT_EQ(std::count(events.begin(), events.end(), "open_menu_bar"),
                      c.rearms && automatic ? 1 : 0);
        }
    }
}

TEST_F(Pump, AWindowlessTimerTakesAFreshIdAndFiresEveryTenMilliseconds) {
    // The counter moves up by 4 before it is used, so the new id is also the counter's value
    // afterwards.
    uint32_t expected_id = host->next_handle + 4;
    EXPECT_EQ(user32("SetTimer", {0, 0, 0, 0}), expected_id);
    EXPECT_EQ(host->next_handle, expected_id);
    // The interval 0 is raised to 10 milliseconds: after 9 nothing is due, and one more makes the
    // timer fire.
    fake_now_ns += 9 * ms;
    EXPECT_EQ(peek(true), 0u);
    fake_now_ns += 1 * ms;
    EXPECT_EQ(drain(), (std::vector<std::string>{fmt::format("275 {:#x} 0x0", expected_id)}));
    EXPECT_EQ(peek(true), 0u) << "not continuously";
    fake_now_ns += 10 * ms;
    EXPECT_EQ(drain().size(), 1u);
    EXPECT_EQ(user32("KillTimer", {0, expected_id}), 1u);
    // The first call removed the timer, so the second finds none and answers 0.
    EXPECT_EQ(user32("KillTimer", {0, expected_id}), 0u);
    fake_now_ns += 100 * ms;
    EXPECT_EQ(peek(true), 0u);
}

TEST_F(Pump, ATimerOfTheWindowWithIdZeroAnswersOneAndIsReplacedBySetTimer) {
    uint32_t window = open_window();
    // The answer is 1 because 0 would mean failure, but the timer keeps its id 0 in the list and
    // in its messages.
    EXPECT_EQ(user32("SetTimer", {window, 0, 100, 0}), 1u);
    EXPECT_EQ(user32("SetTimer", {window, 0, 50, 0}), 1u);
    ASSERT_EQ(host->window_timers.size(), 1u);
    EXPECT_EQ(host->window_timers[0].id, 0u);
    // 50 milliseconds are enough only if the second call replaced the first timer's 100.
    fake_now_ns += 50 * ms;
    EXPECT_EQ(drain(), (std::vector<std::string>{"275 0x0 0x0"}));
}

TEST_F(Pump, DueTimersFireOnceEachInTheOrderTheyWereSet) {
    uint32_t window = open_window();
    user32("SetTimer", {window, 2, 30, 0});
    user32("SetTimer", {window, 1, 10, 0});
    user32("SetTimer", {0x888, 3, 10, 0}); // a dialog box's, left for its own loop
    // At 35 ms timer 1 has missed the periods ending at 10, 20 and 30 but fires once, after timer
    // 2, which was set earlier. Its next time is 35 + 10 = 45, so 44 gives nothing and 45 gives
    // one message.
    fake_now_ns += 35 * ms;
    EXPECT_EQ(drain(), (std::vector<std::string>{"275 0x2 0x0", "275 0x1 0x0"}));
    // Missed periods are not made up: the next is a period from the fetch.
    fake_now_ns += 9 * ms;
    EXPECT_EQ(drain(), std::vector<std::string>{});
    fake_now_ns += 1 * ms;
    EXPECT_EQ(drain(), (std::vector<std::string>{"275 0x1 0x0"}));
    fake_now_ns += 1000 * ms;
    EXPECT_EQ(drain(), (std::vector<std::string>{"275 0x2 0x0", "275 0x1 0x0"}));
    // The dialog's timer was due as well, yet it gave no message and is still in the list.
    EXPECT_EQ(host->window_timers.size(), 3u);
}

TEST_F(Pump, ATimerProcedureIsCalledInsteadOfTheWindowProcedure) {
    uint32_t window = open_window();
    uint32_t id = user32("SetTimer", {0, 0, 20, testing::timer_procedure_address});
    fake_now_ns += 25 * ms;
    EXPECT_EQ(user32("GetMessageA", {msg, 0, 0, 0}), 1u);
    EXPECT_EQ(read_msg().lparam, testing::timer_procedure_address);
    // Moves the clock between fetch and dispatch: the procedure must receive 27, the time of the
    // call, and not 25, when the message was fetched.
    fake_now_ns += 2 * ms;
    events.clear();
    EXPECT_EQ(user32("DispatchMessageA", {msg}), 0x55u);
    // The callee removes its arguments: 4 bytes for the one argument and 4 for the return address.
    EXPECT_EQ(esp_rise, 8u);
    // The procedure is given the main window, although the timer was set without one.
    EXPECT_EQ(events,
              (std::vector<std::string>{fmt::format("timer {:#x} 275 {:#x} 27", window, id)}));
}

TEST_F(Pump, GetMessageSleepsAfterEveryEmptyTryAndAnswersZeroForQuit) {
    user32("SetTimer", {0, 0, 10, 0});
    EXPECT_EQ(user32("GetMessageA", {msg, 0, 0, 0}), 1u);
    EXPECT_EQ(read_msg().message, wm_timer);
    // The tries at 0 to 9 ms find nothing and sleep one millisecond each. The eleventh, at 10 ms,
    // finds the timer, which makes 10 sleeps and 11 runs of the script step.
    EXPECT_EQ(fake_sleeps, 10u);
    EXPECT_DOUBLE_EQ(host->slept_seconds, 0.010);
    EXPECT_EQ(std::count(events.begin(), events.end(), "run_script"), 11);

    user32("PostQuitMessage", {3});
    user32("UpdateWindow", {0x12345});
    // Quit is handed over in its turn like other messages, and only the answer 0 sets it apart.
    // The paint message queued behind it can still be fetched.
    EXPECT_EQ(user32("GetMessageA", {msg, 0, 0, 0}), 0u);
    EXPECT_EQ(read_msg().message, wm_quit);
    EXPECT_EQ(read_msg().wparam, 3u);
    EXPECT_EQ(user32("GetMessageA", {msg, 0, 0, 0}), 1u);
    EXPECT_EQ(read_msg().message, wm_paint);
    EXPECT_EQ(fake_sleeps, 10u);

    // Sleeps once and returns, even though no message has come.
    EXPECT_EQ(user32("WaitMessage", {}), 1u);
    EXPECT_EQ(fake_sleeps, 11u);
    EXPECT_DOUBLE_EQ(host->slept_seconds, 0.011);
}

TEST_F(Pump, AnEmptyRingLeavesTheMsgAsItWas) {
    // Fills the 28 bytes of the MSG with a pattern, so that a write to any of them shows.
    fill_guest(ctx(), msg, 0x5A, 28);
    EXPECT_EQ(peek(true), 0u);
    // Five arguments and the return address, 4 bytes each.
    EXPECT_EQ(esp_rise, 24u);
    for (uint32_t at = 0; at < 28; ++at)
        EXPECT_EQ(read_u8(ctx(), msg + at), 0x5A);
}

TEST_F(Pump, TheMsgTimeWrapsAfterTwoToTheThirtyTwoMilliseconds) {
    const std::pair<uint64_t, uint32_t> cases[] = {
        {0, 0},
        {(1ull << 32) - 1, 0xFFFFFFFF},
        {1ull << 32, 0},
        {(1ull << 32) + 5, 5},
    };
    for (auto [elapsed_ms, time] : cases) {
        // The extra 999,999 nanoseconds are one short of a millisecond, so the time must be
        // rounded down.
        fake_now_ns = start_ns + elapsed_ms * ms + 999'999;
        queue_message(*host, wm_paint, 0, 0);
        EXPECT_EQ(peek(true), 1u);
        EXPECT_EQ(read_u32(ctx(), msg + 16), time) << elapsed_ms;
    }
}

TEST_F(Pump, AnIdleFetchAllocatesNothing) {
    uint32_t window = open_window();
    for (uint32_t id = 1; id <= 4; ++id)
        user32("SetTimer", {window, id, 1000, 0});
    // The recording neighbours store strings and would themselves allocate, so the default ones
    // take their place.
    host->pump_neighbours = new_host_state("game", host->clock).pump_neighbours;
    // One fetch beforehand keeps first-time allocations out of the count.
    peek(true);
    uint64_t made = testing::allocations_during([&] {
        // The clock stands still, so none of the 1000 ms timers comes due and each fetch finds
        // nothing.
        for (int i = 0; i < 100; ++i)
            fetch_message(ctx(), msg, true);
    });
    EXPECT_EQ(made, 0u);
}

TEST_F(Pump, TheLeastFormsOfTheNeighboursKeepTheScriptInstantAndNoWindow) {
    host->pump_neighbours = new_host_state("game", host->clock).pump_neighbours;
    fake_now_ns += 42 * ms;
    EXPECT_EQ(peek(true), 0u);
    // The default script step notes the time of its check even when there is no script to run.
    EXPECT_EQ(host->script.last_check_at, fake_now_ns);

    ASSERT_EQ(setenv("RECOMP_HEADLESS", "1", 1), 0);
    open_window();
    EXPECT_FALSE(host->video);
    // The variable belongs to the whole process and would otherwise reach later tests.
    unsetenv("RECOMP_HEADLESS");

    // The script runner is the real one: its wait holds the step after it.
    host->script.steps = {"wait:10", "quit"};
    EXPECT_EQ(peek(true), 0u);
    // The wait is used up and sets the next step 10 seconds ahead, in nanoseconds. "quit" must
    // still be waiting, as running it now would ignore that time.
    EXPECT_EQ(host->script.steps, std::deque<std::string>{"quit"});
    EXPECT_EQ(host->script.next_step_at, fake_now_ns + 10'000'000'000);
}

} // namespace
} // namespace recomp
