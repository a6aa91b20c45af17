/*
 * Drives the timer handlers on a fake clock. A test adds timers through arguments laid out on the
 * guest stack, moves the clock with advance_clock_ms and then calls safe_point, which runs the
 * callbacks that are due. Most callbacks are instances of one template that log their arguments in
 * `calls` and then run `callback_action`, so a test can also add, kill or poll from inside a
 * callback. The tests then compare the log, the timer list and timer_deadline with the fake time.
 */
#include "../mod/machine_fixture.h"

#include "host/mod/call_guest.h"
#include "host/timers/timers.h"

#include <vector>

namespace recomp {
namespace {

using testing::advance_clock_ms;
using testing::fake_now_ns;

// The callbacks note (callback, id, message, user value, two reserved words, DF) of each call.
struct CallbackCall {
    uint32_t callback, id, message, user, reserved1, reserved2;
    uint8_t df;
    bool operator==(const CallbackCall&) const = default;
};
// Global, like callback_action, because the callback template has no way to reach the fixture.
std::vector<CallbackCall> calls;
// What a callback does besides noting its call.
std::function<void(CpuContext&)> callback_action;

template <uint32_t Address>
void callback(CpuContext& ctx) {
    function_entry(ctx, Address);
    // The return address lies at esp, so the five arguments start at esp + 4. The call is logged
    // before callback_action runs, so the action finds its own call in calls.back().
    calls.push_back({Address, read_u32(ctx, ctx.esp + 4), read_u32(ctx, ctx.esp + 8),
                     read_u32(ctx, ctx.esp + 12), read_u32(ctx, ctx.esp + 16),
                     read_u32(ctx, ctx.esp + 20), ctx.df});
    if (callback_action)
        callback_action(ctx);
    // The callee removes its five 4-byte arguments, 20 bytes, along with the return address.
    ret_n(ctx, 20);
}

class TimerTest : public testing::MachineTest {
protected:
    // `calls` and `callback_action` outlive a test, and an action may hold references to locals of
    // the test that set it, so both are reset before each one.
    void SetUp() override {
        MachineTest::SetUp();
        calls.clear();
        callback_action = nullptr;
        add(0x403000, callback<0x403000>);
        add(0x403100, callback<0x403100>);
        ctx().esp = 0x6FF00000;
    }

    // timeSetEvent(delay, resolution, callback, user, flags) as its handler sees it.
    uint32_t set_event(uint32_t delay, uint32_t callback, uint32_t user, uint32_t flags) {
        return with_arguments({delay, 5, callback, user, flags},
                              [&] { return add_multimedia_timer(ctx()); });
    }

    uint32_t kill_event(uint32_t id) {
        return with_arguments({id}, [&] { return remove_multimedia_timer(ctx()); });
    }

    // Pushes the words last to first and then a return address, so the first argument ends up at
    // esp + 4. For {1}, 0x401234 lies at esp and 1 above it. Putting esp back afterwards drops
    // whatever the handler left, so calls can follow each other, also from inside a callback.
    template <typename Body>
    uint32_t with_arguments(std::initializer_list<uint32_t> arguments, Body body) {
        uint32_t esp = ctx().esp;
        std::vector<uint32_t> words(arguments);
        for (auto it = words.rbegin(); it != words.rend(); ++it)
            push32(ctx(), *it);
        push32(ctx(), 0x401234);
        uint32_t result = body();
        ctx().esp = esp;
        return result;
    }

    std::vector<uint32_t> timer_ids() {
        std::vector<uint32_t> ids;
        for (const TimerEntry& entry : host->timers.timer_list)
            ids.push_back(entry.id);
        return ids;
    }

    // timer_deadline counts whole microseconds from the ticker's epoch: an instant 1,000,000 ns
    // after it gives 1000.
    uint64_t deadline_for(uint64_t instant_ns) { return (instant_ns - ticker_epoch_ns()) / 1000; }
};

// The id freed by killing timer 1 is not given out again: the next timer is 3. Killing 77, which
// was never given out, also answers 0 and leaves the list alone.
TEST_F(TimerTest, IdsOnlyGrow) {
    EXPECT_EQ(set_event(10, 0x403000, 0, 1), 1u);
    EXPECT_EQ(set_event(10, 0x403000, 0, 1), 2u);
    EXPECT_EQ(kill_event(1), 0u);
    EXPECT_EQ(set_event(10, 0x403000, 0, 1), 3u);
    EXPECT_EQ(kill_event(77), 0u);
    EXPECT_EQ(timer_ids(), (std::vector<uint32_t>{2, 3}));
}

TEST_F(TimerTest, EntriesAndDeadline) {
    uint64_t start = fake_now_ns;
    // 0xFFFFFFFE has every flag but bit 0 and gives a one-shot timer, while 0x11 has bit 0 and
    // gives a periodic one.
    set_event(0, 0x403000, 0xAB, 0xFFFFFFFE);
    set_event(25, 0x403100, 0xCD, 0x11);
    const auto& list = host->timers.timer_list;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].period_ns, 1'000'000u) << "delay 0 is 1 ms";
    EXPECT_EQ(list[0].due_ns, start + 1'000'000);
    EXPECT_FALSE(list[0].periodic);
    EXPECT_EQ(list[0].user_data, 0xABu);
    EXPECT_EQ(list[1].period_ns, 25'000'000u);
    EXPECT_TRUE(list[1].periodic);
    EXPECT_EQ(list[1].callback, 0x403100u);
    EXPECT_EQ(timer_deadline.load(), deadline_for(start + 1'000'000));
    EXPECT_TRUE(host->timers.ticker_started);

    // The deadline follows the earliest timer left, so it moves from 1 ms to 25 ms, and to none
    // once the list is empty.
    kill_event(1);
    EXPECT_EQ(timer_deadline.load(), deadline_for(start + 25'000'000));
    kill_event(2);
    EXPECT_EQ(timer_deadline.load(), no_timer_deadline);
}

TEST_F(TimerTest, PcModeDeadlineIsNeverMoreThanAMillisecondAway) {
    host->timers.pc_mode = true;
    arm_timer_deadline(host->timers);
    EXPECT_EQ(timer_deadline.load(), deadline_for(fake_now_ns + 1'000'000));
    // A timer due in 5 ms must not push the deadline beyond the 1 ms limit.
    set_event(5, 0x403000, 0, 1);
    EXPECT_EQ(timer_deadline.load(), deadline_for(fake_now_ns + 1'000'000));
    kill_event(1);
    set_event(1, 0x403000, 0, 1);
    // The 1 ms timer catches up on three periods and is next due 4 ms after its start, which is 1
    // ms after the new time.
    advance_clock_ms(3);
    safe_point(ctx());
    EXPECT_EQ(timer_deadline.load(), deadline_for(fake_now_ns + 1'000'000));
}

TEST_F(TimerTest, OneShotRunsOnceAndIsGoneBeforeItsCallback) {
    set_event(10, 0x403000, 0x77, 0);
    std::vector<uint32_t> ids_seen;
    callback_action = [&](CpuContext&) { ids_seen = timer_ids(); };
    // The interrupted code has DF set, yet the callback must run with it clear: the last field of
    // the expected call is 0.
    ctx().df = 1;
    advance_clock_ms(9);
    safe_point(ctx());
    EXPECT_TRUE(calls.empty()) << "not due yet";
    // The clock now stands exactly at the due time, which already counts as due.
    advance_clock_ms(1);
    safe_point(ctx());
    advance_clock_ms(100);
    safe_point(ctx());
    EXPECT_EQ(calls, (std::vector<CallbackCall>{{0x403000, 1, 0, 0x77, 0, 0, 0}}));
    EXPECT_TRUE(ids_seen.empty());
    EXPECT_TRUE(host->timers.timer_list.empty());
    EXPECT_EQ(ctx().df, 1) << "the interrupted code's DF comes back";
    EXPECT_EQ(timer_deadline.load(), no_timer_deadline);
}

TEST_F(TimerTest, PeriodicTimersRunInListOrderAndCatchUp) {
    set_event(10, 0x403000, 1, 1);
    set_event(10, 0x403100, 2, 1);
    advance_clock_ms(10);
    safe_point(ctx());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].callback, 0x403000u);
    EXPECT_EQ(calls[1].callback, 0x403100u);

    // Twenty periods behind, within a second: called once per missed period.
    calls.clear();
    // The first round left both timers due at 20 ms. At 210 ms each has missed the due times 20,
    // 30 and so on up to 210, which is 20 calls apiece and 40 in all.
    advance_clock_ms(200);
    safe_point(ctx());
    EXPECT_EQ(calls.size(), 40u);
}

// At 3000 ms the timer is 300 periods behind. Instead of 300 calls it gets two, and its next due
// time is counted from the present, at 3010 ms, so the following 10 ms bring just one more.
TEST_F(TimerTest, FarBehindPeriodicTimerIsCalledTwiceThenKeepsItsPeriod) {
    set_event(10, 0x403000, 0, 1);
    advance_clock_ms(3000);
    safe_point(ctx());
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(host->timers.timer_list[0].due_ns, fake_now_ns + 10'000'000);
    advance_clock_ms(10);
    safe_point(ctx());
    EXPECT_EQ(calls.size(), 3u);
}

// Timer 1 leaves the list while safe_point is still working on the due timers, and timer 2 must
// still get its turn in that round. The second round then calls timer 2 alone, which makes three
// calls.
TEST_F(TimerTest, CallbackThatKillsItsOwnTimerIsNotCalledAgain) {
    set_event(10, 0x403000, 0, 1);
    set_event(10, 0x403100, 0, 1);
    callback_action = [&](CpuContext& ctx) {
        if (calls.back().callback == 0x403000)
            kill_event(calls.back().id);
    };
    advance_clock_ms(10);
    safe_point(ctx());
    advance_clock_ms(10);
    safe_point(ctx());
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].callback, 0x403000u);
    EXPECT_EQ(calls[1].callback, 0x403100u);
    EXPECT_EQ(calls[2].callback, 0x403100u);
    EXPECT_EQ(timer_ids(), (std::vector<uint32_t>{2}));
}

TEST_F(TimerTest, CallbackThatAddsATimerSeesItRunOnceDue) {
    set_event(10, 0x403000, 0, 0);
    callback_action = [&](CpuContext& ctx) {
        // The check on the size keeps the second callback from adding yet another timer. Delay 0
        // becomes 1 ms and the fake clock stands still during safe_point, so the new timer is not
        // due until the next round.
        if (calls.size() == 1)
            set_event(0, 0x403100, 9, 0);
    };
    advance_clock_ms(10);
    safe_point(ctx());
    EXPECT_EQ(calls.size(), 1u);
    advance_clock_ms(1);
    safe_point(ctx());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (CallbackCall{0x403100, 2, 0, 9, 0, 0, 0}));
}

TEST_F(TimerTest, NestedPollPointReturnsWithoutClearingThePendingByte) {
    set_event(10, 0x403000, 0, 1);
    uint8_t pending_after_nested = 0;
    bool busy_inside = false;
    callback_action = [&](CpuContext& ctx) {
        // Sets the byte by hand and polls while the outer safe_point is still running a callback.
        // The inner call must leave the byte at 1, so the request is still there for a later poll,
        // and must not run a second callback.
        timer_pending.store(1);
        safe_point(ctx);
        pending_after_nested = timer_pending.load();
        busy_inside = ctx.host->timers.timer_busy;
    };
    advance_clock_ms(10);
    safe_point(ctx());
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(pending_after_nested, 1);
    EXPECT_TRUE(busy_inside);
    EXPECT_FALSE(host->timers.timer_busy);
}

TEST_F(TimerTest, CallbackThatReturnsElsewhereIsReported) {
    // Drops the return address and five arguments just as ret_n(ctx, 20) would, so the stack is
    // balanced and only the return target is wrong.
    add(0x403200, [](CpuContext& ctx) {
        ctx.esp += 4 * 6;
        ctx.return_target = 0x405555;
    });
    set_event(10, 0x403200, 0, 0);
    advance_clock_ms(10);
    std::string out = testing::captured_stdout([&] { safe_point(ctx()); });
    EXPECT_EQ(out, "0x403200, called by the runtime, went back to 0x405555 instead\n");
}

TEST_F(TimerTest, CodeAddressesOfTheStallReport) {
    ctx().esp = 0x6FF00000;
    // Values on both sides of the code range's ends: 0x401000 and 0x49E3FF are listed, 0x400FFF
    // and 0x49E400 are not.
    uint32_t words[] = {0x401000, 0x400FFF, 0x49E3FF, 0x49E400, 0, 0x412345};
    for (uint32_t i = 0; i < 6; ++i)
        write_u32(ctx(), 0x6FF00000 + 4 * i, words[i]);
    EXPECT_EQ(format_code_addresses(ctx(), 0x400000, 6),
              (std::vector<std::string>{"401000", "49e3ff", "412345"}));
    // The last argument limits the stack words read, not the addresses found: the first two words
    // hold only one code address.
    EXPECT_EQ(format_code_addresses(ctx(), 0x400000, 2), (std::vector<std::string>{"401000"}));
    EXPECT_TRUE(format_code_addresses(ctx(), 0xFFFFF000, 6).empty());
}

} // namespace
} // namespace recomp
