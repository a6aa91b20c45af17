// An idle PeekMessageA round, as a game's loop spins it thousands of times a second: through the
// import thunk, with an empty ring, four timers that are not due and the neighbours of the pump
// in their least forms. The anchor does the same required work in plain code: the two clock
// readings (the script runner's instant and the timers' now), the timer walk, the menu flag tests
// and the empty-ring test.
#include "bench/support/check.h"
#include "cpu/translated.h"
#include "host/mod/host_state.h"
#include "host/mod/imports.h"
#include "host/user32/window.h"
#include "sys/guest_memory.h"
#include "sys/platform.h"

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace recomp::bench {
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
constexpr uint32_t never_ms = 0xFFFFFFFF;

struct Guest {
    HostState host = new_host_state("game");
    CpuContext context;
    uint32_t peek_thunk = 0;

    Guest() {
        context.memory = sys::reserve_guest_memory();
        context.host = &host;
        host.main_window = main_window;
        // The pump alone: the neighbours that have grown past their least forms do nothing here.
        auto nothing = [](CpuContext&) {};
        host.pump_neighbours.present_frame = nothing;
        host.pump_neighbours.gamepad_cursor = nothing;
        host.pump_neighbours.mix_audio_tick = nothing;
        for (uint32_t id = 1; id <= 4; ++id)
            add_window_timer(host, id % 2 ? main_window : 0, id, never_ms, 0);
        peek_thunk =
            add_import_thunk(context, "PeekMessageA", resolve_import("user32.dll", "PeekMessageA"));
    }
};

void BM_IdlePeekMessage_Thunk(benchmark::State& state) {
    Guest guest;
    CpuContext& context = guest.context;
    uint32_t found = 0;
    // The translated caller: five arguments, the continuation, the call and its check.
    auto round = [&] {
        uint32_t esp = context.esp;
        push32(context, 1);
        push32(context, 0);
        push32(context, 0);
        push32(context, 0);
        push32(context, msg);
        push32(context, continuation);
        dispatch(context, guest.peek_thunk);
        if (context.return_target != continuation || context.esp != esp) [[unlikely]]
            state.SkipWithError("PeekMessageA came back wrongly");
        found += context.eax;
    };
    // Idle rounds come after the first, which may set up what the pump sets up once.
    round();
    uint64_t allocations_before = bench::allocation_count.load();
    for (auto _ : state)
        round();
    uint64_t allocations = bench::allocation_count.load() - allocations_before;
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["allocations_per_round"] =
        benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    check_result(state, "the messages found", found, 0u);
    check_result(state, "the allocations", allocations, uint64_t{0});
}
BENCHMARK(BM_IdlePeekMessage_Thunk);

// The same state, walked by plain code.
struct Plain {
    uint64_t script_instant = 0;
    std::vector<WindowTimer> timers;
    std::deque<GuestMessage> ring;
    uint32_t main_window = 0x104;
    uint32_t main_menu = 0;
    bool picture = false;
    bool chosen = false;
    bool pending = false;
    bool requested = false;
};

void BM_IdlePeekMessage_Plain(benchmark::State& state) {
    Guest guest;
    Plain plain;
    plain.timers = guest.host.window_timers;
    uint32_t found = 0;
    uint64_t (*now_ns)() = sys::monotonic_ns;
    for (auto _ : state) {
        benchmark::DoNotOptimize(plain);
        plain.script_instant = now_ns();
        uint64_t now = now_ns();
        for (WindowTimer& timer : plain.timers) {
            if ((timer.hwnd == 0 || timer.hwnd == plain.main_window) && timer.due_ns <= now) {
                timer.due_ns = now + timer.period_ns;
                plain.ring.push_back({275, timer.id, timer.procedure});
            }
        }
        bool automatic = plain.main_menu != 0 && plain.picture && !plain.chosen;
        if (automatic && plain.pending)
            plain.pending = false;
        plain.requested = false;
        found += plain.ring.empty() ? 0 : 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    check_result(state, "the messages found", found, 0u);
}
BENCHMARK(BM_IdlePeekMessage_Plain);

RECOMP_BENCH_CHECK({.name = "IdlePeekMessage",
                    .benchmark = "BM_IdlePeekMessage_Thunk",
                    .anchor = "BM_IdlePeekMessage_Plain",
                    .measure = Measure::Time,
                    .target = at_most(1.5)});

} // namespace
} // namespace recomp
