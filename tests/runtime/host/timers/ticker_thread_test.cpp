// The real ticker thread on the real clock: generous waits, no timing assertions.

#include "../mod/machine_fixture.h"

#include "host/timers/timers.h"

#include <chrono>
#include <thread>

namespace recomp {
namespace {

uint32_t callback_calls = 0;

void counting_callback(CpuContext& ctx) {
    ++callback_calls;
    ret_n(ctx, 20);
}

// A guest loop that polls on its back edge until the callback ran three times or the host's
// patience runs out.
void polling_loop(CpuContext& ctx) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (callback_calls < 3 && std::chrono::steady_clock::now() < give_up) {
        poll(ctx);
        std::this_thread::yield();
    }
    ret(ctx);
}

TEST(Ticker, SetsThePendingByteForDueTimers) {
    set_monotonic_clock(nullptr);
    for (int run = 0; run < 2; ++run) {
        // A second HostState shares the one ticker of the process.
        auto host = std::make_unique<HostState>(new_host_state("game"));
        auto context = std::make_unique<CpuContext>();
        context->memory = sys::reserve_guest_memory();
        context->host = host.get();
        context->functions.insert(0x403000, counting_callback);
        context->functions.insert(0x404000, polling_loop);
        callback_calls = 0;

        context->esp = 0x6FF00000;
        for (uint32_t word : {1u, 0u, 0x403000u, 0u, 2u, 0x401234u})
            push32(*context, word);
        add_multimedia_timer(*context);
        context->esp = 0x6FF00000;

        push32(*context, 0);
        dispatch(*context, 0x404000);
        EXPECT_GE(callback_calls, 3u);

        // With the timer gone the deadline is none again.
        for (uint32_t word : {1u, 0x401234u})
            push32(*context, word);
        remove_multimedia_timer(*context);
        EXPECT_EQ(timer_deadline.load(), no_timer_deadline);
    }
}

} // namespace
} // namespace recomp
