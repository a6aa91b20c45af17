/*
 * Runs the guest's multimedia timers on the thread that visits safe_point, with a ticker thread
 * that just raises a flag. Adding or removing a timer recomputes timer_deadline from the list; the
 * ticker compares it with the clock about every millisecond and sets timer_pending once it has
 * passed. safe_point clears the flag, calls the due callbacks and arms the deadline again. The
 * ticker never touches the timer list, which is why the list needs no lock.
 */
#include "host/timers/timers.h"

#include "cpu/memory.h"
#include "cpu/translated.h"
#include "host/mod/call_guest.h"
#include "host/mod/handler.h"
#include "host/mod/host_state.h"
#include "host/mod/saved_guest_state.h"
#include "host/pc/pc.h"
#include "host/script/script.h"
#include "host/timers/clock.h"
#include "sys/fatal.h"
#include "sys/platform.h"

#include <algorithm>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace recomp {

std::atomic<uint8_t> timer_pending{0};
std::atomic<uint64_t> timer_deadline{no_timer_deadline};

namespace {

constexpr uint64_t millisecond_ns = 1'000'000;
constexpr uint64_t second_ns = 1'000'000'000;

std::once_flag epoch_once;
uint64_t ticker_epoch = 0;

std::once_flag ticker_once;

// Past the deadline it sets the flag again on each wake until a new deadline is stored. A clock
// that reads before the epoch counts as 0 elapsed.
[[noreturn]] void timer_ticker(uint64_t epoch) {
    for (;;) {
        sys::sleep_ns(millisecond_ns);
        uint64_t now = monotonic_now_ns();
        uint64_t elapsed_us = now > epoch ? (now - epoch) / 1000 : 0;
        if (elapsed_us >= timer_deadline.load(std::memory_order_relaxed))
            timer_pending.store(1, std::memory_order_relaxed);
    }
}

// One ticker per process, however many HostStates there are: it only works on process-wide values.
void start_ticker(uint64_t epoch) {
    // The thread is detached and never returns, so it may hold no reference to a HostState; the
    // epoch goes in by value.
    std::call_once(ticker_once, [epoch] {
        try {
            std::thread(timer_ticker, epoch).detach();
        } catch (const std::system_error& error) {
            sys::fatal_error(fmt::format("the timer thread couldn't be started: {}", error.what()));
        }
    });
}

// Runs every timer that is due, earliest in list order first, until none is.
void run_due_timers(CpuContext& context) {
    TimerState& timers = context.host->timers;
    uint64_t now = monotonic_now_ns();
    for (;;) {
        auto due = std::find_if(timers.timer_list.begin(), timers.timer_list.end(),
                                [now](const TimerEntry& entry) { return entry.due_ns <= now; });
        if (due == timers.timer_list.end())
            return;
        // Copies: the callback may add or remove timers.
        uint32_t id = due->id;
        uint32_t callback = due->callback;
        uint32_t user_data = due->user_data;
        if (due->periodic) {
            // Counts from the due time, not from now, so lateness doesn't add up: a 10 ms timer
            // due at 100 and served at 103 is next due at 110.
            due->due_ns += due->period_ns;
            // A timer that fell more than a second behind isn't called once per missed period.
            if (now > due->due_ns && now - due->due_ns > second_ns)
                due->due_ns = now;
        } else {
            timers.timer_list.erase(due);
        }
        // Windows calling conventions expect the direction flag to be clear when a function is
        // entered.
        context.df = 0;
        call_guest(context, callback, {id, 0, user_data, 0, 0});
        // Read again because the callback took time: timers that came due meanwhile run in this
        // same visit.
        now = monotonic_now_ns();
    }
}

} // namespace

uint64_t ticker_epoch_ns() {
    std::call_once(epoch_once, [] { ticker_epoch = monotonic_now_ns(); });
    return ticker_epoch;
}

uint32_t add_multimedia_timer(CpuContext& context) {
    uint32_t delay_ms = handler_arg(context, 0);
    uint32_t callback = handler_arg(context, 2);
    uint32_t user_data = handler_arg(context, 3);
    uint32_t flags = handler_arg(context, 4);

    TimerState& timers = context.host->timers;
    // Incremented first, so ids start at 1; timeSetEvent answers 0 for failure.
    uint32_t id = ++timers.next_timer_id;
    // A delay of 0 becomes 1 ms: a periodic timer with no period would stay due and keep
    // run_due_timers looping.
    uint64_t period = uint64_t(delay_ms == 0 ? 1 : delay_ms) * millisecond_ns;
    timers.timer_list.push_back(TimerEntry{.period_ns = period,
                                           .due_ns = monotonic_now_ns() + period,
                                           .id = id,
                                           .callback = callback,
                                           .user_data = user_data,
                                           .periodic = (flags & 1) != 0});
    arm_timer_deadline(timers);
    return id;
}

uint32_t remove_multimedia_timer(CpuContext& context) {
    uint32_t id = handler_arg(context, 0);
    TimerState& timers = context.host->timers;
    std::erase_if(timers.timer_list, [id](const TimerEntry& entry) { return entry.id == id; });
    arm_timer_deadline(timers);
    return 0;
}

void arm_timer_deadline(TimerState& timers) {
    uint64_t epoch = ticker_epoch_ns();

    std::optional<uint64_t> instant;
    for (const TimerEntry& entry : timers.timer_list) {
        if (!instant || entry.due_ns < *instant)
            instant = entry.due_ns;
    }
    if (timers.pc_mode) {
        // PC mode needs regular visits even with an empty list, since safe_point calls pc_service.
        uint64_t soon = monotonic_now_ns() + millisecond_ns;
        if (!instant || *instant > soon)
            instant = soon;
    }

    // Microseconds from the epoch, rounded down: epoch 5,000,000 ns and due time 12,345,678 ns
    // give 7,345. A flag raised slightly early does no harm, as run_due_timers compares whole
    // nanoseconds. An instant before the epoch gives 0, which is due at once.
    uint64_t deadline = no_timer_deadline;
    if (instant)
        deadline = *instant > epoch ? (*instant - epoch) / 1000 : 0;
    timer_deadline.store(deadline, std::memory_order_relaxed);

    // This flag is kept per TimerState; start_ticker sees to one thread per process.
    if (!timers.ticker_started) {
        timers.ticker_started = true;
        start_ticker(epoch);
    }
}

void safe_point(CpuContext& context) {
    TimerState& timers = context.host->timers;
    // Guest code inside a callback reaches here again; the outer visit does the work.
    if (timers.timer_busy)
        return;
    // Cleared before the work, so that a tick that arrives during it stays pending for the next
    // visit.
    timer_pending.store(0, std::memory_order_relaxed);
    timers.timer_busy = true;

    // Callbacks run on the interrupted code's context, so its state is put back before the
    // watchdog and the PC service run.
    SavedGuestState saved(context);
    run_due_timers(context);
    saved.restore(context);

    stall_watchdog(context);
    if (timers.pc_mode)
        pc_service(context);
    timers.timer_busy = false;
    // Comes last because callbacks and periodic timers have changed the due times.
    arm_timer_deadline(timers);
}

std::vector<std::string> format_code_addresses(CpuContext& context, uint32_t base, uint32_t count) {
    std::vector<std::string> texts;
    for (uint32_t word : scan_stack(context, base, count, windows_code_limit))
        texts.push_back(fmt::format("{:x}", word));
    return texts;
}

} // namespace recomp
