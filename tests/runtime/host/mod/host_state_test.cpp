/*
 * Checks the host state that the rest of the runtime shares: its start values, handle numbers, the
 * millisecond clock, accounted sleeps and the command line. Most tests run on a fake clock whose
 * time and list of sleeps are globals, reset before each test. A sleep moves that clock by its
 * exact length, so both the next clock answer and the seconds added to slept_seconds can be
 * predicted.
 */
#include "cpu/context.h"
#include "host/ddraw/ddraw.h"
#include "host/mod/host_state.h"
#include "host/script/script.h"
#include "host/vga/vga.h"
#include "sys/platform.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace recomp {
namespace {

// A clock that moves only when the test moves it or when the host sleeps on it, so that every
// answer of the millisecond clock and every accounted sleep is exact.
uint64_t fake_now = 0;
// The lengths of the sleeps asked for, in nanoseconds and in call order; tests also use its size
// to prove that a call did not sleep.
std::vector<uint64_t> fake_sleeps;

uint64_t fake_clock_now() {
    return fake_now;
}
// Moving the clock here matters: without it, code that measures a sleep by reading the clock
// before and after would find no time passed.
void fake_clock_sleep(uint64_t nanoseconds) {
    fake_sleeps.push_back(nanoseconds);
    fake_now += nanoseconds;
}

constexpr uint64_t ms = 1'000'000;

class HostStateTest : public ::testing::Test {
protected:
    // The clock is set before the state is built, because the new state takes its start instants
    // from it. Starting at 1000 ms also leaves room for a test to move the clock back before the
    // start.
    void SetUp() override {
        fake_now = 1000 * ms;
        fake_sleeps.clear();
        host = new_host_state("/games/velmar", HostClock{fake_clock_now, fake_clock_sleep});
        context.host = &host;
    }

    HostState host;
    CpuContext context;
};

TEST_F(HostStateTest, StartsWithEveryRegionInItsStartState) {
    EXPECT_EQ(host.game_folder, "/games/velmar");
    EXPECT_FALSE(host.planar);
    // These instants all equal the clock's reading at creation, so no time is owed to the timers
    // or frames of a new state.
    EXPECT_EQ(host.start_instant_ns, 1000 * ms);
    EXPECT_EQ(host.gamepad_pointer.instant_ns, 1000 * ms);
    EXPECT_EQ(host.pc.irq0_clock, 1000 * ms);
    EXPECT_EQ(host.pc.bios_tick_clock, 1000 * ms);
    EXPECT_EQ(host.pc.pit_reload, 0x10000u);
    EXPECT_FALSE(host.pc.pit_low_pending);
    EXPECT_EQ(host.pc.pic_mask, 0);
    EXPECT_TRUE(host.pc.keyboard_queue.empty());
    EXPECT_FALSE(host.pc.service_running);
    // This is the value before the first handle, not the first handle itself: take_handle adds 4
    // and then returns, so the first one is 0x104.
    EXPECT_EQ(host.next_handle, 0x100u);
    EXPECT_EQ(host.heap_next, 0x20000000u);
    EXPECT_EQ(host.virtual_alloc_next, 0x60000000u);
    EXPECT_EQ(host.cursor_pos.x, 320);
    EXPECT_EQ(host.cursor_pos.y, 240);
    EXPECT_EQ(host.screen_size.width, 640u);
    EXPECT_EQ(host.screen_size.height, 480u);
    EXPECT_EQ(host.dos_mouse.x_min, 0);
    EXPECT_EQ(host.dos_mouse.x_max, 639);
    EXPECT_EQ(host.dos_mouse.y_min, 0);
    EXPECT_EQ(host.dos_mouse.y_max, 479);
    EXPECT_EQ(host.dos_mouse.mickeys_x, 8);
    EXPECT_EQ(host.dos_mouse.mickeys_y, 16);
    EXPECT_FALSE(host.dos_mouse.handler_on);
    // A last tick of 0 with no repeats means that an answer of 0 in the first millisecond already
    // counts as a repeat.
    EXPECT_EQ(host.last_tick, 0u);
    EXPECT_EQ(host.tick_repeats, 0u);
    EXPECT_EQ(host.slept_seconds, 0.0);
    EXPECT_EQ(host.last_error, 0u);
    EXPECT_EQ(host.ansi_command_line_address, 0u);
    EXPECT_EQ(host.timers.next_timer_id, 0u);
    EXPECT_FALSE(host.timers.ticker_started);
    EXPECT_FALSE(host.timers.pc_mode);
    EXPECT_FALSE(host.video);
    EXPECT_FALSE(host.frame_pacing);
    EXPECT_FALSE(host.frame_paced);
    EXPECT_EQ(host.ddraw.last_frame_time, 1000 * ms);
    EXPECT_EQ(host.ddraw.next_frame_due, 1000 * ms);
    EXPECT_FALSE(host.glide);
    EXPECT_TRUE(host.script.frame_intervals.empty());
    EXPECT_TRUE(host.modules.empty());
    EXPECT_TRUE(host.handles.empty());
    EXPECT_TRUE(host.message_queue.empty());
    EXPECT_TRUE(host.window_timers.empty());
    EXPECT_EQ(host.main_window, 0u);
    EXPECT_EQ(host.window_procedure, 0u);
    EXPECT_EQ(host.main_menu, 0u);
    EXPECT_FALSE(host.window_shown);
    EXPECT_FALSE(host.menu_open_pending);
    EXPECT_FALSE(host.menu_command_chosen);
    EXPECT_FALSE(host.menu_requested);
    EXPECT_FALSE(host.ddraw.dib_frame);
}

// next_handle holds the handle given out last, so it equals the third answer at the end.
TEST_F(HostStateTest, HandlesCountUpByFourFromTheFirst) {
    EXPECT_EQ(take_handle(host), 0x104u);
    EXPECT_EQ(take_handle(host), 0x108u);
    EXPECT_EQ(take_handle(host), 0x10Cu);
    EXPECT_EQ(host.next_handle, 0x10Cu);
}

TEST_F(HostStateTest, TickCountSlowsDownTheNinthAndLaterIdenticalAnswers) {
    // The extra 100 ns are dropped, as the answer is in whole milliseconds.
    fake_now += 5 * ms + 100;
    EXPECT_EQ(tick_count_ms(context), 5u); // a new value
    // These calls bring the repeats to seven, one short of the count at which a call sleeps.
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(tick_count_ms(context), 5u) << i;
    EXPECT_TRUE(fake_sleeps.empty());
    EXPECT_EQ(tick_count_ms(context), 5u); // the eighth repeat sleeps
    EXPECT_EQ(fake_sleeps, std::vector<uint64_t>{200'000});
    EXPECT_DOUBLE_EQ(host.slept_seconds, 0.0002);
    // Once the limit is reached, each further identical answer sleeps another 200,000 ns, not just
    // one in eight.
    EXPECT_EQ(tick_count_ms(context), 5u);
    EXPECT_EQ(fake_sleeps.size(), 2u);
    EXPECT_DOUBLE_EQ(host.slept_seconds, 0.0004);

    // The sleeps carry the clock to the next millisecond: a new value, and no sleep.
    fake_now += 600'000;
    EXPECT_EQ(tick_count_ms(context), 6u);
    EXPECT_EQ(host.tick_repeats, 0u);
    EXPECT_EQ(fake_sleeps.size(), 2u);
}

TEST_F(HostStateTest, TickCountRightAfterStartRepeatsTheInitialZero) {
    fake_now += 999'999;
    EXPECT_EQ(tick_count_ms(context), 0u);
    EXPECT_EQ(host.tick_repeats, 1u);
}

TEST_F(HostStateTest, TickCountWrapsAfterTwoToTheThirtyTwoMilliseconds) {
    struct Case {
        uint64_t elapsed_ns;
        uint32_t ticks;
    };
    // The answer is the low 32 bits of the elapsed milliseconds. In the last case three full turns
    // drop out and 7 is left.
    const Case cases[] = {
        {0xFFFFFFFFull * ms, 0xFFFFFFFFu},
        {0x100000000ull * ms, 0},
        {0x100000000ull * ms + 5 * ms + 999'999, 5},
        {3 * 0x100000000ull * ms + 7 * ms, 7},
    };
    for (const Case& c : cases) {
        // Each case counts from the start instant, so the cases don't add up.
        fake_now = host.start_instant_ns + c.elapsed_ns;
        EXPECT_EQ(tick_count_ms(context), c.ticks) << c.elapsed_ns;
    }
}

TEST_F(HostStateTest, TickCountNeverGoesBelowZero) {
    // The times are unsigned, so a plain subtraction would wrap to a huge value here instead of
    // giving 0.
    fake_now = host.start_instant_ns - 10 * ms;
    EXPECT_EQ(tick_count_ms(context), 0u);
}

TEST_F(HostStateTest, SleepsAddTheMeasuredTime) {
    sleep_ms(context, std::chrono::milliseconds(15));
    EXPECT_EQ(fake_sleeps, std::vector<uint64_t>{15 * ms});
    EXPECT_DOUBLE_EQ(host.slept_seconds, 0.015);
    // The nanoseconds survive although the function is named for milliseconds: 0.015 s and
    // 2.000000005 s make 2.015000005 s.
    sleep_ms(context, std::chrono::seconds(2) + std::chrono::nanoseconds(5));
    EXPECT_DOUBLE_EQ(host.slept_seconds, 2.015000005);
    // A zero sleep never reaches the clock, so the list keeps its two entries.
    accounted_sleep(host, std::chrono::nanoseconds(0));
    EXPECT_EQ(fake_sleeps.size(), 2u);
}

TEST(HostStateClock, TheSystemClockSleepsAtLeastTheDuration) {
    HostState host = new_host_state("game");
    accounted_sleep(host, std::chrono::milliseconds(2));
    // A real sleep can last longer than asked, so the test sets a lower bound and no exact value.
    EXPECT_GE(host.slept_seconds, 0.002);
}

class CommandLine : public HostStateTest {
protected:
    // The environment belongs to the whole process, so a value left behind would reach later
    // tests.
    void TearDown() override { sys::unset_environment("RECOMP_COMMAND"); }
};

TEST_F(CommandLine, TheVariableReplacesTheStoredLineWhenItIsValidText) {
    host.stored_command_line = "tork.exe -stored";
    struct Case {
        std::optional<std::string> value;
        std::string expected;
    };
    // A variable set to nothing still counts as set and gives an empty line; only an unset one
    // leaves the stored line in place. In the last case C3 needs a continuation byte, but 28 is
    // not one, so the text is invalid UTF-8 and the stored line is used.
    const Case cases[] = {
        {std::nullopt, "tork.exe -stored"},
        {"", ""},
        {"other -x", "other -x"},
        {std::string("bad \xC3\x28 text"), "tork.exe -stored"},
    };
    for (const Case& c : cases) {
        if (c.value)
            ASSERT_FALSE(sys::set_environment("RECOMP_COMMAND", *c.value));
        else
            ASSERT_FALSE(sys::unset_environment("RECOMP_COMMAND"));
        EXPECT_EQ(command_line(context), c.expected) << c.value.value_or("(unset)");
    }
}

TEST(NeighbourRegions, StartEmptyAndTakeNothing) {
    DirectDrawState ddraw = new_ddraw_state(5);
    EXPECT_EQ(ddraw.last_frame_time, 5u);
    EXPECT_EQ(ddraw.next_frame_due, 5u);
    EXPECT_EQ(ddraw.display_depth, 16u);
    EXPECT_FALSE(ddraw.wide_frame);
    EXPECT_TRUE(ddraw.surfaces.empty());
    EXPECT_TRUE(ddraw.palettes.empty());
    EXPECT_TRUE(ddraw.converted_frame.empty());
    EXPECT_FALSE(ddraw.dib_frame);
    EXPECT_EQ(ddraw.frame_counter, 0u);
    EXPECT_EQ(ddraw.primary_surface, 0u);
    EXPECT_EQ(ddraw.primary_palette, 0u);
    EXPECT_EQ(ddraw.surface_vtable, 0u);
    // These lookups give null even for DirectDrawCreate, which the import tests find through
    // resolve_import.
    EXPECT_EQ(match_ddraw_import("DirectDrawCreate"), nullptr);
    EXPECT_EQ(match_ddraw_import("DirectDrawEnumerateA"), nullptr);

    HostState host;
    // Set first, so that the check below shows init_vga_state clearing it.
    host.planar = true;
    init_vga_state(host);
    EXPECT_FALSE(host.planar);
    CpuContext context;
    context.host = &host;
    // False means that the port was not taken by the VGA code.
    EXPECT_FALSE(vga_port_out(context, 0x3DA, 1, 2));
    // Nothing is compared here: the test passes if the call returns on an otherwise empty context.
    stall_watchdog(context);
}

} // namespace
} // namespace recomp
