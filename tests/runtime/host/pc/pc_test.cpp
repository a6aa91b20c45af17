// The PC devices and the PC service on a fake clock, with guest handlers written as translated
// code would be.
#include "pc_fixture.h"

#include "host/dos/mouse.h"

#include <array>
#include <fmt/format.h>
#include <tuple>

namespace recomp {
namespace {

using testing::events;
using testing::fake_now_ns;
using testing::handler_hook;
using testing::keyboard_handler_address;
using testing::timer_handler_address;

class PcHardwareTest : public testing::PcTest {};

// Each row is a run of port writes and the reload it leaves. The low byte is held pending until
// the high byte arrives: 0x9C and then 0x2E give 0x2E9C, which is 11,932. Two zero bytes mean the
// full 0x10000 counts.
TEST_F(PcHardwareTest, TimerReloadComesFromTheLowThenTheHighByte) {
    struct Case {
        std::vector<std::pair<uint16_t, uint8_t>> writes;
        uint32_t reload;
    };
    const Case cases[] = {
        {{{0x43, 0x36}, {0x40, 0x9C}, {0x40, 0x2E}}, 11932},
        {{{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}}, 0x10000},
        {{{0x43, 0x36}, {0x40, 0xA9}, {0x40, 0x04}}, 1193},
        // A new control word for channel 0 starts the value over.
        {{{0x43, 0x36}, {0x40, 0x9C}, {0x43, 0x36}, {0x40, 0xA9}, {0x40, 0x04}}, 1193},
        // One for channel 2 (the speaker) doesn't.
        {{{0x43, 0x36}, {0x40, 0x9C}, {0x43, 0xB6}, {0x40, 0x2E}}, 11932},
    };
    for (const Case& c : cases) {
        SetUp();
        // The clock is moved off the start so that an irq0_clock counted from the start, and not
        // from the last write, would show.
        fake_now_ns += 7 * ms;
        for (auto [port, value] : c.writes)
            out(port, value);
        EXPECT_EQ(pc().pit_reload, c.reload);
        EXPECT_FALSE(pc().pit_low_pending);
        // The timer restarts from the write.
        EXPECT_EQ(pc().irq0_clock, fake_now_ns + pit_period(c.reload).count());
    }
    // Periods are whole nanoseconds, rounded down: 11,932 counts at 1,193,182 Hz last about
    // 10,000,150.9 ns. An argument of 0 gives the 838 ns of a single count, so the port writes
    // have to turn 0 into 0x10000 themselves.
    EXPECT_EQ(pit_period(11932).count(), 10'000'150);
    EXPECT_EQ(pit_period(0x10000).count(), 54'925'401);
    EXPECT_EQ(pit_period(0).count(), 838);
}

TEST_F(PcHardwareTest, CounterReadsTheLowByteOfTheCountStillToRun) {
    install(8, timer_handler_address);
    program_timer(11932);
    fake_now_ns = start_ns + 10'000'150;
    pc_service(ctx());
    ASSERT_EQ(timer_count(), 1u);
    // The service has just moved the due time on by one period, 10,000,150 ns. That is a hair less
    // than 11,932 counts and rounds down to 11,931, or 0x2E9B, of which the port gives 0x9B.
    EXPECT_EQ(in(0x40), 0x9B); // 11,931 counts to go
    fake_now_ns += 5 * ms;
    // 5,000,150 ns are left, which is 5,966 counts or 0x174E.
    EXPECT_EQ(in(0x40), 0x4E); // 5,966
    fake_now_ns += 20 * ms;
    EXPECT_EQ(in(0x40), 0); // overdue
}

TEST_F(PcHardwareTest, PortRowsAnswerAndTakeWhatTheDevicesServe) {
    out(0x21, 0xFD);
    const std::pair<uint16_t, uint8_t> reads[] = {
        {0x20, 0}, {0x21, 0xFD}, {0xA0, 0}, {0xA1, 0}, {0x60, 0}, {0x61, 0x20}, {0x64, 0},
    };
    for (auto [port, value] : reads)
        EXPECT_EQ(pc_port_read(ctx(), port), value) << fmt::format("{:#x}", port);
    // An empty result says that the port isn't served for reading. That differs from a served port
    // that reads as 0, such as 0x20.
    for (uint16_t port : {0x3C8, 0x3DA, 0x22, 0x41, 0x42, 0x43})
        EXPECT_EQ(pc_port_read(ctx(), port), std::nullopt) << fmt::format("{:#x}", port);
    // Reads and writes are served separately: 0x42 and 0x43 take a write but give no value, while
    // 0x60 and 0x64 can be read but not written.
    for (uint16_t port : {0x20, 0x21, 0x40, 0x42, 0x43, 0x61, 0xA0, 0xA1})
        EXPECT_TRUE(pc_port_write(ctx(), port, 0)) << fmt::format("{:#x}", port);
    for (uint16_t port : {0x22, 0x41, 0x60, 0x64, 0x3C8})
        EXPECT_FALSE(pc_port_write(ctx(), port, 0)) << fmt::format("{:#x}", port);
    // Only the low byte of a wider write counts.
    EXPECT_TRUE(pc_port_write(ctx(), 0x21, 0x1234));
    EXPECT_EQ(pc().pic_mask, 0x34);
}

// Due times advance by whole periods from the previous due time, not from the service that noticed
// them, so a coarse step neither loses interrupts nor adds drift. With reload 0, 1000 ms hold 18
// periods of 54.925 ms.
TEST_F(PcHardwareTest, TimerInterruptsFollowAStepwiseClockExactly) {
    install(8, timer_handler_address);
    struct Case {
        uint16_t reload;
        uint64_t step_ns;
        uint64_t total_ns;
        uint32_t count;
    };
    const Case cases[] = {
        {11932, 1 * ms, 100 * ms, 9}, // the tenth falls due 1.5 us later
        {11932, 1 * ms, 101 * ms, 10}, {1193, 1 * ms, 1000 * ms, 1000},
        {1193, 3 * ms, 999 * ms, 999}, // three per service, none lost
        {0, 10 * ms, 1000 * ms, 18},
    };
    for (const Case& c : cases) {
        // The setup is repeated because timer_count is compared as an absolute number, not as a
        // difference from the case before.
        SetUp();
        install(8, timer_handler_address);
        program_timer(c.reload);
        serve_every(c.step_ns, c.total_ns);
        EXPECT_EQ(timer_count(), c.count) << c.reload << " over " << c.total_ns;
    }
}

TEST_F(PcHardwareTest, AStalledGameGetsOneTimerInterruptNotEighteen) {
    install(8, timer_handler_address);
    program_timer(0);
    // The first interrupt falls due after 54.9 ms, so the service comes 945 ms late. That is too
    // long a lag to catch up: one interrupt runs and the other missed periods are dropped.
    fake_now_ns += 1000 * ms;
    pc_service(ctx());
    EXPECT_EQ(timer_count(), 1u);
    // The timer runs on from the service, not from the old instant.
    EXPECT_EQ(pc().irq0_clock, fake_now_ns + pit_period(0x10000).count());
    // 54 ms is just short of the 54.925 ms period and the extra 1 ms passes it, which pins the
    // restarted clock from both sides.
    fake_now_ns += 54 * ms;
    pc_service(ctx());
    EXPECT_EQ(timer_count(), 1u);
    fake_now_ns += 1 * ms;
    pc_service(ctx());
    EXPECT_EQ(timer_count(), 2u);
}

TEST_F(PcHardwareTest, AHandlerSlowerThanThePeriodDoesNotHoldTheService) {
    install(8, timer_handler_address);
    program_timer(1193); // 1 ms
    // Each 1 ms interrupt costs 15 ms, so a service that kept comparing due times with the moving
    // clock would never catch up.
    handler_hook = [](CpuContext&) { fake_now_ns += 15 * ms; };
    fake_now_ns += 5 * ms;
    pc_service(ctx());
    // The five that were due when the service began; those that fell due meanwhile wait.
    EXPECT_EQ(timer_count(), 5u);
    EXPECT_FALSE(pc().service_running);
    // The five handlers took 75 ms, so the clock stands at 80 ms while the next interrupt was due
    // at 6 ms.
    pc_service(ctx());
    // 74 ms behind is caught up: 75 more. After that the handlers' own 1,125 ms are dropped.
    EXPECT_EQ(timer_count(), 80u);
    pc_service(ctx());
    EXPECT_EQ(timer_count(), 81u);
}

TEST_F(PcHardwareTest, TimerWaitsWhileMaskedDisabledOrWithoutAHandler) {
    program_timer(11932);
    // No vector 8: nothing runs and the clock stays where the write put it.
    uint64_t due = pc().irq0_clock;
    serve_every(1 * ms, 50 * ms);
    EXPECT_EQ(pc().irq0_clock, due);

    SetUp();
    install(8, timer_handler_address);
    program_timer(11932);
    // Bit 0 of the mask at port 0x21 holds back IRQ 0, the timer.
    out(0x21, 0x01);
    serve_every(1 * ms, 50 * ms);
    EXPECT_EQ(timer_count(), 0u);
    out(0x21, 0x00);
    // Four periods have ended in these 50 ms; the fifth falls due 750 ns later.
    pc_service(ctx());
    EXPECT_EQ(timer_count(), 4u); // a lag under 250 ms is caught up

    ctx().interrupts_off = 1;
    serve_every(1 * ms, 50 * ms);
    EXPECT_EQ(timer_count(), 4u);
    ctx().interrupts_off = 0;
    // By 100 ms nine periods have ended, so five interrupts join the four already delivered.
    pc_service(ctx());
    EXPECT_EQ(timer_count(), 9u);
}

TEST_F(PcHardwareTest, BiosTickCountRisesEvery54Point9254Milliseconds) {
    write_u32(ctx(), bios_tick_count_address, 100);
    pc_service(ctx()); // the first tick is due when the machine starts
    EXPECT_EQ(read_u32(ctx(), bios_tick_count_address), 101u);
    // The twentieth period after the first tick ends at 1098.5 ms, so 101 becomes 121. The
    // twenty-second ends at 1208.4 ms, inside the next 110 ms.
    serve_every(1 * ms, 1100 * ms);
    EXPECT_EQ(read_u32(ctx(), bios_tick_count_address), 121u);
    // Masking the timer doesn't stop the BIOS clock; disabled interrupts do.
    out(0x21, 0xFF);
    serve_every(1 * ms, 110 * ms);
    EXPECT_EQ(read_u32(ctx(), bios_tick_count_address), 123u);
    ctx().interrupts_off = 1;
    serve_every(1 * ms, 110 * ms);
    EXPECT_EQ(read_u32(ctx(), bios_tick_count_address), 123u);
}

TEST_F(PcHardwareTest, KeysArriveAsSetOneBytesOnePerService) {
    install(9, keyboard_handler_address);
    // A release is the press byte with bit 7 set, so 0x1E turns into 0x9E. The code 0xC8 goes out
    // as the prefix 0xE0 and then 0x48, or 0xC8 for its release.
    queue_scan_code(ctx(), 0x1E, true);
    queue_scan_code(ctx(), 0x1E, false);
    queue_scan_code(ctx(), 0xC8, true);
    queue_scan_code(ctx(), 0xC8, false);
    std::vector<std::vector<uint8_t>> seen;
    // The four key events make six bytes, so the seventh service has nothing to add.
    for (int i = 0; i < 7; ++i) {
        pc_service(ctx());
        seen.push_back(key_bytes());
    }
    const std::vector<std::vector<uint8_t>> expected = {
        {0x1E},
        {0x1E, 0x9E},
        {0x1E, 0x9E, 0xE0},
        {0x1E, 0x9E, 0xE0, 0x48},
        {0x1E, 0x9E, 0xE0, 0x48, 0xE0},
        {0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8},
        {0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8},
    };
    EXPECT_EQ(seen, expected);
    // Port 0x60 keeps the last byte after the queue has run dry.
    EXPECT_EQ(in(0x60), 0xC8);
}

TEST_F(PcHardwareTest, KeyboardBytesWaitUntilDueUnmaskedAndEnabled) {
    install(9, keyboard_handler_address);
    EXPECT_EQ(in(0x64), 0);
    queue_scan_code_at(ctx(), 0x10, true, start_ns + 5 * ms);
    EXPECT_EQ(in(0x64), 0);
    pc_service(ctx());
    EXPECT_TRUE(key_bytes().empty());
    fake_now_ns += 5 * ms;
    EXPECT_EQ(in(0x64), 1);

    // Bit 1 of the mask holds back IRQ 1, the keyboard. A byte held back by the mask or by
    // disabled interrupts stays queued.
    out(0x21, 0x02);
    pc_service(ctx());
    EXPECT_TRUE(key_bytes().empty());
    out(0x21, 0x00);
    ctx().interrupts_off = 1;
    pc_service(ctx());
    EXPECT_TRUE(key_bytes().empty());
    EXPECT_EQ(in(0x64), 1);
    ctx().interrupts_off = 0;
    pc_service(ctx());
    EXPECT_EQ(key_bytes(), std::vector<uint8_t>{0x10});
    EXPECT_EQ(in(0x64), 0);
}

TEST_F(PcHardwareTest, AByteWithoutHandlerIsConsumedAndReadableAtPort0x60) {
    ctx().trace = true;
    // Unlike a masked interrupt, a missing handler doesn't hold the byte back: it leaves the queue
    // and becomes the value of port 0x60.
    queue_scan_code(ctx(), 0x1E, true);
    // This string hides the port-writing helper of the same name for the rest of the test.
    std::string out = testing::captured_stdout([&] { pc_service(ctx()); });
    EXPECT_EQ(out, "keyboard: scan code 1e, handler missing\n");
    EXPECT_TRUE(pc().keyboard_queue.empty());
    EXPECT_EQ(in(0x60), 0x1E);

    install(9, keyboard_handler_address);
    // This release is two bytes, 0xE0 and 0xC8, and so feeds both of the services that follow.
    queue_scan_code(ctx(), 0xC8, false);
    out = testing::captured_stdout([&] { pc_service(ctx()); });
    EXPECT_EQ(out, "keyboard: scan code e0, handler called\n");

    // An offset of 0 is no handler either.
    install(9, 0);
    out = testing::captured_stdout([&] { pc_service(ctx()); });
    EXPECT_EQ(out, "keyboard: scan code c8, handler missing\n");
    EXPECT_EQ(in(0x60), 0xC8);
}

TEST_F(PcHardwareTest, ServiceRunsItsNeighboursInOrderAndIsNotReentered) {
    install(8, timer_handler_address);
    program_timer(1193);
    // A poll point inside the handler reaches the service again; it must return at once.
    handler_hook = [](CpuContext& context) { pc_service(context); };
    fake_now_ns += 1 * ms;
    pc_service(ctx());
    // Each neighbour appears once although the handler called the service again, so the nested
    // call ran none of them.
    EXPECT_EQ(events, (std::vector<std::string>{"present_frame", "mix_audio_tick", "run_script"}));
    EXPECT_EQ(timer_count(), 1u);

    events.clear();
    // Disabled interrupts don't stop the frame, the audio or the script.
    ctx().interrupts_off = 1;
    pc_service(ctx());
    EXPECT_EQ(events, (std::vector<std::string>{"present_frame", "mix_audio_tick", "run_script"}));
}

TEST_F(PcHardwareTest, InterruptFrameAndInterruptedStateAreTheHardwares) {
    install(8, timer_handler_address);
    CpuContext& c = ctx();
    c.eax = 0x11111111, c.ecx = 0x22222222, c.edx = 0x33333333, c.ebx = 0x44444444;
    c.ebp = 0x55555555, c.esi = 0x66666666, c.edi = 0x77777777;
    // The parity byte 0x03 has two bits set, an even number, so PF is set in the flags image.
    c.cf = 1, c.zf = 0, c.sf = 1, c.of = 1, c.df = 1, c.parity_byte = 0x03;
    c.eflags_extra = 0x40000;
    fpu_push(c, 1.5);
    fpu_push(c, -2.25);
    c.fpu_condition = {1, 0, 1, 0};
    c.fpu_control = 0x0C7F;
    // Gathers what an interrupt has to leave unchanged into one comparable value. ESP is part of
    // it, so a frame that isn't fully popped shows up too.
    auto state = [](const CpuContext& c) {
        return std::tuple(std::array{c.eax, c.ecx, c.edx, c.ebx, c.esp, c.ebp, c.esi, c.edi},
                          flags_image(c), c.fpu_stack, c.fpu_top, c.fpu_condition, c.fpu_control);
    };
    const auto before = state(c);

    struct Seen {
        uint32_t frame[3];
        uint8_t df, interrupts_off;
    } seen{};
    handler_hook = [&seen](CpuContext& context) {
        // With EAX on top of the stack, the return address is at ESP + 4, CS at ESP + 8 and EFLAGS
        // at ESP + 12.
        for (uint32_t i = 0; i < 3; ++i)
            seen.frame[i] = read_u32(context, context.esp + 4 + 4 * i); // above the saved EAX
        seen.df = context.df;
        seen.interrupts_off = context.interrupts_off;
        // Everything a handler may leave behind.
        context.ecx = context.edx = context.ebx = context.ebp = context.esi = context.edi = 0;
        context.cf = context.sf = context.of = 0;
        context.zf = context.df = 1;
        context.parity_byte = 0;
        fpu_push(context, 99.0);
        context.fpu_condition = {0, 1, 0, 1};
        context.fpu_control = 0x037F;
    };
    EXPECT_TRUE(raise_guest_interrupt(c, 8));

    // EFLAGS with CF, bit 1, PF, SF, IF, DF, OF and AC; CS 0x2B; return address 0.
    EXPECT_EQ(seen.frame[0], 0u);
    EXPECT_EQ(seen.frame[1], 0x2Bu);
    // CF, bit 1, PF and SF make 0x87, IF, DF and OF make 0xE00, and AC adds 0x40000.
    EXPECT_EQ(seen.frame[2], 0x40E87u);
    // DF is set in the pushed EFLAGS, yet the handler itself starts with it clear.
    EXPECT_EQ(seen.df, 0);
    EXPECT_EQ(seen.interrupts_off, 1);

    EXPECT_EQ(timer_count(), 1u);
    EXPECT_EQ(state(c), before);
    EXPECT_EQ(c.interrupts_off, 0);

    // Nothing is installed at vector 9, and the result reports that no handler ran.
    EXPECT_FALSE(raise_guest_interrupt(c, 9));
}

TEST_F(PcHardwareTest, ServiceCallsTheMouseHandlerOnlyWithInterruptsEnabled) {
    constexpr uint32_t mouse_handler_address = 0x00404000;
    static int calls;
    calls = 0;
    ctx().functions.insert(mouse_handler_address, [](CpuContext& context) {
        ++calls;
        // Leaves as a far return does: the return address first, then the four bytes of the CS
        // slot.
        context.return_target = pop32(context);
        context.esp += 4;
    });
    // Function 0x0C of INT 0x33 sets the handler: ECX is the event mask, with bit 0 for movement,
    // and EDX is the address.
    ctx().ecx = 1;
    ctx().edx = mouse_handler_address;
    ctx().eax = 0x0C;
    interrupt(ctx(), 0x33);
    pc_service(ctx());
    EXPECT_EQ(calls, 1);
    // A movement made while interrupts are off isn't lost; it reaches the handler in the first
    // service after they are enabled.
    host->cursor_pos.x += 5;
    ctx().interrupts_off = 1;
    pc_service(ctx());
    EXPECT_EQ(calls, 1);
    ctx().interrupts_off = 0;
    pc_service(ctx());
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace recomp
