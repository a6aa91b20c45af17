// What a scripted run costs the game while nothing is due: the runner at each message check, an
// idle PeekMessageA round with a waiting script, and the poll point with the watchdog armed.
#include "bench/support/check.h"
#include "cpu/translated.h"
#include "host/mod/host_state.h"
#include "host/mod/imports.h"
#include "host/script/script.h"
#include "host/user32/window.h"
#include "sys/guest_memory.h"
#include "sys/platform.h"

#include <atomic>
#include <memory>

namespace recomp::bench {
// Only the difference between two readings is used, so what was counted before the loop doesn't
// matter.
extern std::atomic<uint64_t> allocation_count;
} // namespace recomp::bench

namespace recomp {
namespace {

using bench::at_most;
using bench::check_result;
using bench::Measure;

constexpr uint32_t main_window = 0x104;
constexpr uint32_t msg = 0x00300000;
constexpr uint32_t continuation = 0x00401234;
// 3,600 seconds in nanoseconds: far enough ahead that nothing set to it comes due while a
// benchmark runs.
constexpr uint64_t an_hour_ns = 3'600'000'000'000;

enum class Script { None, Waiting };

// The least host and context that the script, message and timer paths need here. The context
// points at the host inside the same object, so a Guest must stay where it was built: a copy's
// context would still point at the first one's host.
struct Guest {
    HostState host = new_host_state("game");
    CpuContext context;
    uint32_t peek_thunk = 0;

    explicit Guest(Script script) {
        context.memory = sys::reserve_guest_memory();
        context.host = &host;
        host.main_window = main_window;
        // The three neighbours get an empty function, so that no frame, cursor or audio work is
        // mixed into the timings.
        auto nothing = [](CpuContext&) {};
        host.pump_neighbours.present_frame = nothing;
        host.pump_neighbours.gamepad_cursor = nothing;
        host.pump_neighbours.mix_audio_tick = nothing;
        // Both cases start from an empty list, whatever new_host_state put there. Script::None
        // stops at that, with the watchdog setting left as it came.
        host.script.steps.clear();
        if (script == Script::Waiting) {
            // The waiting script has one real step, put an hour off. Were it to run, the list
            // would no longer hold exactly one step and the check after the loop would show it.
            host.script.steps = {"quit"};
            host.script.next_step_at = host.clock.now_ns() + an_hour_ns;
            host.script.watchdog_on = true;
        }
        // The import is resolved once here, so the timed rounds pay for the dispatch through the
        // thunk but not for the lookup by name.
        peek_thunk =
            add_import_thunk(context, "PeekMessageA", resolve_import("user32.dll", "PeekMessageA"));
    }
};

// The runner's least work: one clock reading, the instant kept and a comparison.
template <Script script>
void BM_RunScript_NothingDue(benchmark::State& state) {
    Guest guest(script);
    // One run before the count is read keeps any first-call work out of both the time and the
    // allocations.
    run_script(guest.context);
    uint64_t allocations_before = bench::allocation_count.load();
    for (auto _ : state)
        run_script(guest.context);
    uint64_t allocations = bench::allocation_count.load() - allocations_before;
    // A waiting script must still have its one step, and an empty one none, which shows that the
    // loop timed only the idle path.
    check_result(state, "the steps left", guest.host.script.steps.size(),
                 std::size_t(script == Script::Waiting ? 1 : 0));
    // The bound is zero over the whole loop, so a single allocation in any iteration fails the
    // benchmark.
    check_result(state, "the allocations", allocations, uint64_t{0});
}
BENCHMARK(BM_RunScript_NothingDue<Script::Waiting>)->Name("BM_RunScript_Waiting");
BENCHMARK(BM_RunScript_NothingDue<Script::None>)->Name("BM_RunScript_NoSteps");

// The anchor does by hand the three things the runner can't avoid, on the same kind of guest with
// a waiting script.
void BM_RunScript_ClockAndCompare(benchmark::State& state) {
    Guest guest(Script::Waiting);
    HostState& host = guest.host;
    uint64_t due = 0;
    for (auto _ : state) {
        // The compiler must assume that host may have changed here, so it loads next_step_at and
        // stores last_check_at in each iteration instead of once for the loop.
        benchmark::DoNotOptimize(host);
        uint64_t now = host.clock.now_ns();
        host.script.last_check_at = now;
        // The comparison feeds a sum that is checked below, so it can't be dropped as unused.
        due += now >= host.script.next_step_at ? 1 : 0;
    }
    check_result(state, "the steps due", due, uint64_t{0});
}
BENCHMARK(BM_RunScript_ClockAndCompare);

RECOMP_BENCH_CHECK({.name = "RunScript/Waiting",
                    .benchmark = "BM_RunScript_Waiting",
                    .anchor = "BM_RunScript_ClockAndCompare",
                    .measure = Measure::Time,
                    .target = at_most(1.5)});
// The empty script is held to the same anchor as the waiting one, so having no steps gets no
// tighter bound.
RECOMP_BENCH_CHECK({.name = "RunScript/NoSteps",
                    .benchmark = "BM_RunScript_NoSteps",
                    .anchor = "BM_RunScript_ClockAndCompare",
                    .measure = Measure::Time,
                    .target = at_most(1.5)});

// An idle PeekMessageA round through the import thunk, as in the window benchmark.
template <Script script>
void BM_IdlePeekMessage(benchmark::State& state) {
    Guest guest(script);
    CpuContext& context = guest.context;
    uint32_t found = 0;
    // One guest call made by hand. Arguments go right to left as stdcall wants: the remove flag 1,
    // two zero filters, a zero window, then the message's address, and the return address last.
    auto round = [&] {
        uint32_t esp = context.esp;
        push32(context, 1);
        push32(context, 0);
        push32(context, 0);
        push32(context, 0);
        push32(context, msg);
        push32(context, continuation);
        dispatch(context, guest.peek_thunk);
        // The callee must take off the return address and five arguments, 6 * 4 = 24 bytes, and
        // hand back the continuation. This is checked in each round, since a stack that drifted
        // would spoil the rounds after it.
        if (context.return_target != continuation || context.esp != esp) [[unlikely]]
            state.SkipWithError("PeekMessageA came back wrongly");
        // PeekMessageA returns nonzero when it finds a message, so the sum stays 0 only if every
        // round was idle.
        found += context.eax;
    };
    // The first round is left untimed, so that one-time work in the message path doesn't count.
    round();
    for (auto _ : state)
        round();
    check_result(state, "the messages found", found, 0u);
}
BENCHMARK(BM_IdlePeekMessage<Script::Waiting>)->Name("BM_IdlePeekMessage_WaitingScript");
BENCHMARK(BM_IdlePeekMessage<Script::None>)->Name("BM_IdlePeekMessage_NoScript");

RECOMP_BENCH_CHECK({.name = "IdlePeekMessage/WaitingScript",
                    .benchmark = "BM_IdlePeekMessage_WaitingScript",
                    .anchor = "BM_IdlePeekMessage_NoScript",
                    .measure = Measure::Time,
                    .target = at_most(1.05)});

// The poll point as the ticker brings it: a multimedia timer is due and its callback runs. The
// watchdog is armed but not due, against it off.
constexpr uint32_t timer_callback = 0x00403000;

// It does what a translated stdcall timer callback does on return: it pops the return address,
// then drops five 4-byte arguments, 20 bytes.
void callback_returns(CpuContext& context) {
    context.return_target = pop32(context);
    context.esp += 20;
}

template <Script script>
void BM_SafePoint(benchmark::State& state) {
    Guest guest(script);
    CpuContext& context = guest.context;
    HostState& host = guest.host;
    // Nothing in this benchmark calls run_script, so the instant of the last check is set by hand,
    // to keep the armed watchdog from being due.
    host.script.last_check_at = host.clock.now_ns();
    // The timer entry holds a guest address, so the host function has to be registered under it
    // before the first safe_point.
    context.functions.insert(timer_callback, callback_returns);
    // A due time of 0 is already past at once. The timer is periodic so that its entry outlives
    // the first call, and the hour's period keeps it from firing again unless the loop makes it
    // due.
    host.timers.timer_list.push_back(TimerEntry{.period_ns = an_hour_ns,
                                                .due_ns = 0,
                                                .id = 1,
                                                .callback = timer_callback,
                                                .user_data = 0,
                                                .periodic = true});
    // The reference is used through the whole loop, so nothing may remove or move this entry while
    // it runs.
    TimerEntry& timer = host.timers.timer_list.front();
    uint32_t esp = context.esp;
    safe_point(context);
    for (auto _ : state) {
        // Running the callback moves the due time on; setting it back to 0 makes each iteration
        // bring one callback.
        timer.due_ns = 0;
        safe_point(context);
    }
    // An unchanged stack pointer over the run shows that what was pushed for the callback equals
    // the 4 + 20 bytes it pops.
    check_result(state, "the stack", context.esp, esp);
    check_result(state, "the watchdog's report", host.script.watchdog_fired, false);
}
BENCHMARK(BM_SafePoint<Script::Waiting>)->Name("BM_SafePoint_Watchdog");
BENCHMARK(BM_SafePoint<Script::None>)->Name("BM_SafePoint_NoWatchdog");

RECOMP_BENCH_CHECK({.name = "SafePoint/Watchdog",
                    .benchmark = "BM_SafePoint_Watchdog",
                    .anchor = "BM_SafePoint_NoWatchdog",
                    .measure = Measure::Time,
                    .target = at_most(1.05)});

} // namespace
} // namespace recomp
