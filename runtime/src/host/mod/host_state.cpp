/*
 * The state shared by the host's subsystems is assembled here, along with the clock services that
 * use it. All time flows through the HostClock given at creation, so replacing its two functions
 * changes both what the guest reads and how the host sleeps. Sleeps are measured and summed in
 * slept_seconds, including the short ones that tick_count_ms adds when a game polls it in a tight
 * loop.
 */
#include "host/mod/host_state.h"

#include "cpu/context.h"
#include "host/audio/mixer.h"
#include "host/ddraw/ddraw.h"
#include "host/dinput/dinput.h"
#include "host/input/gamepad.h"
#include "host/pc/pc.h"
#include "host/script/script.h"
#include "host/user32/menu.h"
#include "host/vga/vga.h"
#include "host/video/dialog.h"
#include "host/video/menu.h"
#include "host/video/video.h"
#include "sys/platform.h"

#include <limits>

namespace recomp {

namespace {

// A busy-waiting game gets every answer after the eighth identical one this much later.
constexpr uint32_t repeats_before_yield = 8;
// In a busy-wait the ninth identical answer is the first to be delayed, by 0.2 ms, which frees the
// processor while staying well below the 1 ms step of the counter.
constexpr std::chrono::microseconds repeat_yield{200};

} // namespace

HostClock system_host_clock() {
    return HostClock{sys::monotonic_ns, sys::sleep_ns};
}

HostState new_host_state(std::filesystem::path game_folder, HostClock clock) {
    HostState host;
    host.clock = clock;
    host.game_folder = std::move(game_folder);
    host.dinput = new_dinput_state();
    host.script = new_script_state(clock);
    init_vga_state(host);
    // The subsystems are reached through function pointers kept in the state, so code that holds
    // the state can call them through this table.
    host.pump_neighbours = PumpNeighbours{
        .run_script = run_script,
        .present_frame = present_frame,
        .gamepad_cursor = gamepad_cursor,
        .mix_audio_tick = mix_audio_tick,
        .open_menu_bar = open_menu_bar,
        .open_video = open_video,
        .run_dialog_ui = run_dialog_ui,
        .save_dialog_picture = save_dialog_picture,
        .end_dialog_ui = end_dialog_ui,
        .run_window_menu = run_window_menu,
        .save_menu_picture = save_menu_picture,
    };
    // One reading serves every subsystem, so their time origins agree exactly.
    uint64_t now = clock.now_ns();
    host.start_instant_ns = now;
    host.audio.tick_origin_ns = now;
    host.gamepad_pointer.instant_ns = now;
    host.pc = init_pc_hardware(now);
    host.ddraw = new_ddraw_state(now);
    return host;
}

uint32_t take_handle(HostState& host) {
    // The field holds the last handle given out, so it is advanced first; successive handles are 4
    // apart.
    host.next_handle += 4;
    return host.next_handle;
}

uint32_t tick_count_ms(CpuContext& context) {
    HostState& host = *context.host;
    uint64_t now = host.clock.now_ns();
    // Clamped to 0, since an unsigned difference would turn a clock reading before the start into
    // a huge time.
    uint64_t elapsed = now > host.start_instant_ns ? now - host.start_instant_ns : 0;
    // Whole milliseconds, modulo 2^32: the guest's clock wraps after about 49.7 days.
    auto value = static_cast<uint32_t>(elapsed / 1'000'000);
    if (value != host.last_tick) {
        host.last_tick = value;
        host.tick_repeats = 0;
        return value;
    }
    // Stops at the maximum instead of wrapping to 0, which would switch the delay off for the next
    // few calls.
    if (host.tick_repeats < std::numeric_limits<uint32_t>::max())
        ++host.tick_repeats;
    if (host.tick_repeats >= repeats_before_yield)
        accounted_sleep(host, repeat_yield);
    // The value from before the sleep is returned, so a delayed caller sees the new time on its
    // next call.
    return value;
}

// Adds the time that really passed, not the time asked for: a 1 ms request that takes 1.5 ms
// counts as 0.0015 s. Zero and negative durations don't sleep, which also keeps a negative count
// from becoming a huge unsigned one.
void accounted_sleep(HostState& host, std::chrono::nanoseconds duration) {
    uint64_t before = host.clock.now_ns();
    if (duration.count() > 0)
        host.clock.sleep_ns(static_cast<uint64_t>(duration.count()));
    uint64_t after = host.clock.now_ns();
    if (after > before)
        host.slept_seconds += static_cast<double>(after - before) / 1e9;
}

void sleep_ms(CpuContext& context, std::chrono::nanoseconds duration) {
    accounted_sleep(*context.host, duration);
}

std::string command_line(CpuContext& context) {
    auto replacement = sys::get_environment("RECOMP_COMMAND");
    // A replacement that isn't valid UTF-8 is ignored in favour of the stored command line,
    // because host text is UTF-8.
    if (replacement && sys::is_valid_utf8(*replacement))
        return *replacement;
    return std::string(context.host->stored_command_line);
}

} // namespace recomp
