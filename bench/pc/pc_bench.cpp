// The DOS release's three ways of spending time: waiting for the vertical retrace at port 0x3DA,
// counting timer interrupts at 1 kHz, and running flat out with the PC service polled every
// millisecond. The anchors are the host sleeping to the same instants, and the same loop outside
// PC mode.
#include "bench/support/check.h"
#include "cpu/context.h"
#include "cpu/memory.h"
#include "cpu/translated.h"
#include "host/mod/host_state.h"
#include "host/pc/pc.h"
#include "host/ports/ports.h"
#include "host/timers/timers.h"
#include "sys/guest_memory.h"
#include "sys/platform.h"

#include <cstdint>
#include <memory>

namespace {

using namespace recomp;
using bench::at_least;
using bench::between;
using bench::check_result;
using bench::Measure;

constexpr uint32_t frames = 60;
constexpr uint32_t interrupts = 1000;
// The PC's timer counts at about 1,193,182 Hz, so this reload gives some 1000.15 interrupts a
// second. A thousand of them take about 999.85 ms, well inside the check's 2% either way.
constexpr uint16_t kilohertz_reload = 1193;
constexpr uint64_t millisecond_ns = 1'000'000;
constexpr uint32_t timer_handler_address = 0x00401000;
constexpr uint32_t timer_count_address = 0x00300000;
constexpr uint64_t busy_rounds = 20'000'000;

// A host on the real clock with a guest context pointing at it. The host is declared first and so
// destroyed last, after the context that refers to it.
struct Machine {
    std::unique_ptr<HostState> host;
    std::unique_ptr<CpuContext> context;

    Machine() {
        // Both sides of these comparisons depend on waking on time, so precise sleeps are switched
        // on before anything is timed.
        sys::use_precise_sleeps();
        host = std::make_unique<HostState>(new_host_state("game"));
        context = std::make_unique<CpuContext>();
        context->memory = sys::reserve_guest_memory();
        context->host = host.get();
        context->esp = 0x00F00000;
        write_u32(*context, timer_count_address, 0);
    }

    // The number of whole video frames since the host started: 2.5 frames after the start gives 2.
    // The subtraction is unsigned, so the instant must not lie before the start.
    uint64_t frame_of(uint64_t instant) const {
        return (instant - host->start_instant_ns) / video_frame_ns;
    }
};

// 60 waits pass at least 59 frame boundaries, as the first may end in the frame it began in. More
// are missed frames, which the ratio shows.
bool sixty_waits(uint64_t boundaries) {
    return boundaries >= frames - 1;
}

// INT 8 as a game writes it: count, acknowledge, IRET.
void timer_handler(CpuContext& context) {
    write_u32(context, timer_count_address, read_u32(context, timer_count_address) + 1);
    // Writing 0x20 to port 0x20 is the end-of-interrupt command to the interrupt controller.
    // Without it the controller would hold back further timer interrupts.
    exec_out(context, 0x20, 1, 0x20);
    iret(context);
}

void BM_RetraceWait_Port3DA(benchmark::State& state) {
    Machine machine;
    CpuContext& context = *machine.context;
    uint64_t passed = 0;
    for (auto _ : state) {
        uint64_t first = machine.frame_of(sys::monotonic_ns());
        for (uint32_t i = 0; i < frames; ++i) {
            // The first loop waits out a retrace already under way and the second waits for the
            // next to begin. With the second alone, all 60 waits could be met within a single
            // retrace, as bit 3 stays set throughout it.
            while (exec_in(context, input_status_port, 1) & 8) {
            }
            while (!(exec_in(context, input_status_port, 1) & 8)) {
            }
        }
        passed = machine.frame_of(sys::monotonic_ns()) - first;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
    check_result(state, "the frames waited through", sixty_waits(passed), true);
}

void BM_RetraceWait_SleepUntil(benchmark::State& state) {
    Machine machine;
    const uint64_t start = machine.host->start_instant_ns;
    // The retrace takes up the last part of a frame, so it begins this far into each one.
    const uint64_t retrace_at = video_frame_ns - vertical_retrace_ns;
    uint64_t passed = 0;
    for (auto _ : state) {
        uint64_t now = sys::monotonic_ns();
        uint64_t frame = machine.frame_of(now);
        // The same first frame as the port's wait: the current one unless its retrace has begun.
        if ((now - start) % video_frame_ns >= retrace_at)
            ++frame;
        // Taken from the instant itself and not from the adjusted frame, so that passed is counted
        // as in the port's benchmark even when the current frame was skipped.
        uint64_t first = machine.frame_of(now);
        // Every deadline is worked out from the host's start, so a late wake-up doesn't push back
        // the ones after it.
        for (uint32_t i = 0; i < frames; ++i, ++frame)
            sys::sleep_until_ns(start + frame * video_frame_ns + retrace_at);
        passed = machine.frame_of(sys::monotonic_ns()) - first;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
    check_result(state, "the frames waited through", sixty_waits(passed), true);
}

void BM_TimerDelivery_Guest(benchmark::State& state) {
    Machine machine;
    CpuContext& context = *machine.context;
    HostState& host = *machine.host;
    // The C++ handler is registered under a guest address and vector 8, the timer's, is pointed at
    // it. Both must be in place before the timer is programmed and interrupts can arrive.
    context.functions.insert(timer_handler_address, timer_handler);
    host.dos.pm_vectors[8] = {0x2B, timer_handler_address};
    // A change of mode is followed by arming the deadline again, both here and when the mode is
    // switched off at the end.
    host.timers.pc_mode = true;
    arm_timer_deadline(host.timers);
    uint32_t delivered = 0;
    for (auto _ : state) {
        write_u32(context, timer_count_address, 0);
        // 0x36 selects counter 0, low byte then high byte, as a square wave. The reload follows in
        // that order: 1193 is 0x04A9, so 0xA9 and then 0x04.
        exec_out(context, 0x43, 1, 0x36);
        exec_out(context, 0x40, 1, kilohertz_reload & 0xFF);
        exec_out(context, 0x40, 1, kilohertz_reload >> 8);
        // Polling gives the runtime its chance to deliver the interrupt. The count changes only
        // when timer_handler runs.
        while (read_u32(context, timer_count_address) < interrupts)
            poll(context);
        delivered = read_u32(context, timer_count_address);
    }
    host.timers.pc_mode = false;
    arm_timer_deadline(host.timers);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * interrupts);
    // A late service may deliver the last two together.
    check_result(state, "at least the interrupts waited for", delivered >= interrupts, true);
}

void BM_TimerDelivery_SleepUntil(benchmark::State& state) {
    uint32_t reached = 0;
    for (auto _ : state) {
        uint64_t start = sys::monotonic_ns();
        reached = 0;
        for (uint32_t i = 1; i <= interrupts; ++i) {
            // Deadlines are offsets from one start, so lateness doesn't add up: the last is 1000
            // ms after the start, however late the others were.
            sys::sleep_until_ns(start + i * millisecond_ns);
            ++reached;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * interrupts);
    check_result(state, "the deadlines reached", reached, interrupts);
}

// The game's busy work: arithmetic in registers with a poll on every back edge.
[[gnu::noinline]] uint32_t busy_loop(CpuContext& context, uint64_t rounds) {
    // Kept out of line so that the loop is compiled once, with no knowledge of the mode, and both
    // benchmarks run the same code.
    for (uint64_t i = 0; i < rounds; ++i) {
        // Unsigned arithmetic wraps modulo 2 to the 32nd, so the result is exact for any number of
        // rounds. From 0, the first round gives 1013904223.
        context.eax = context.eax * 1664525u + 1013904223u;
        poll(context);
    }
    return context.eax;
}

// The same recurrence without a context or polls. Equal results show that the polling left eax
// alone and no round was lost.
uint32_t expected_busy_result() {
    uint32_t value = 0;
    for (uint64_t i = 0; i < busy_rounds; ++i)
        value = value * 1664525u + 1013904223u;
    return value;
}

void run_busy_loop(benchmark::State& state, bool pc_mode) {
    Machine machine;
    CpuContext& context = *machine.context;
    TimerState& timers = machine.host->timers;
    timers.pc_mode = pc_mode;
    arm_timer_deadline(timers);
    // Clears a pending mark left by an earlier benchmark, so the loop's first poll doesn't start
    // with its work.
    timer_pending.store(0);
    uint32_t result = 0;
    for (auto _ : state) {
        // Each iteration starts from 0 because expected_busy_result does.
        context.eax = 0;
        result = busy_loop(context, busy_rounds);
    }
    timers.pc_mode = false;
    arm_timer_deadline(timers);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * busy_rounds));
    check_result(state, "the loop's result", result, expected_busy_result());
}

void BM_PcModeCost_PcMode(benchmark::State& state) {
    run_busy_loop(state, true);
}

void BM_PcModeCost_Plain(benchmark::State& state) {
    run_busy_loop(state, false);
}

} // namespace

// One iteration is already 60 frames or 1000 interrupts of waiting, so these four run once. The
// busy loops below leave the count to the library.
BENCHMARK(BM_RetraceWait_Port3DA)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RetraceWait_SleepUntil)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TimerDelivery_Guest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TimerDelivery_SleepUntil)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PcModeCost_PcMode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PcModeCost_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();

RECOMP_BENCH_CHECK({.name = "RetraceWait/60Frames",
                    .benchmark = "BM_RetraceWait_Port3DA",
                    .anchor = "BM_RetraceWait_SleepUntil",
                    .measure = Measure::Throughput,
                    .target = at_least(0.98)});

// Bounded on both sides: interrupts that come too fast are as wrong as ones that come too slowly.
RECOMP_BENCH_CHECK({.name = "TimerDelivery/1kHz",
                    .benchmark = "BM_TimerDelivery_Guest",
                    .anchor = "BM_TimerDelivery_SleepUntil",
                    .measure = Measure::Throughput,
                    .target = between(0.98, 1.02)});

// PC mode may take at most 5% of the loop's throughput: 100 million rounds a second in plain mode
// require at least 95 million.
RECOMP_BENCH_CHECK({.name = "PcModeCost/BusyLoop",
                    .benchmark = "BM_PcModeCost_PcMode",
                    .anchor = "BM_PcModeCost_Plain",
                    .measure = Measure::Throughput,
                    .target = at_least(0.95)});
