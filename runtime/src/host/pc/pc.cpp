/*
 * Emulates a PC's timer channel 0, interrupt mask and keyboard controller, and feeds the game its
 * interrupts. Port accesses and queued keys only read or change PcHardware; pc_service later
 * compares the due instants there with the host clock and delivers through raise_guest_interrupt.
 * Nothing is therefore delivered between two services, however late an interrupt is. A handler's
 * own port writes act on the same PcHardware while a delivery is still under way, so the order of
 * updates around each call matters.
 */
#include "host/pc/pc.h"

#include "cpu/memory.h"
#include "cpu/translated.h"
#include "host/dos/mouse.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "host/mod/saved_guest_state.h"

#include <algorithm>
#include <fmt/format.h>

namespace recomp {

namespace {

constexpr uint64_t second_ns = 1'000'000'000;

uint64_t now_ns(const CpuContext& context) {
    return context.host->clock.now_ns();
}

// The count timer channel 0 still has to run until the next interrupt, at most 0xFFFFFFFF.
uint64_t remaining_count(uint64_t remaining_ns) {
    // Whole seconds and the rest are scaled apart, because remaining_ns * timer_input_hz would
    // overflow 64 bits from about 4.3 hours on. One millisecond gives 1,000,000 * 1,193,182 /
    // 1,000,000,000 = 1193.
    uint64_t count = remaining_ns / second_ns * timer_input_hz +
                     remaining_ns % second_ns * timer_input_hz / second_ns;
    return std::min<uint64_t>(count, 0xFFFFFFFF);
}

void deliver_keyboard_byte(CpuContext& context, uint64_t now) {
    PcHardware& pc = context.host->pc;
    // While the keyboard is masked its bytes stay queued; with a missing handler, by contrast, the
    // byte is still consumed below.
    if (pc.pic_mask & 2)
        return;
    if (pc.keyboard_queue.empty() || pc.keyboard_queue.front().due_ns > now)
        return;
    uint8_t byte = pc.keyboard_queue.front().byte;
    pc.keyboard_queue.pop_front();
    // Must be set before the interrupt is raised, since the handler fetches the byte from port
    // 0x60.
    pc.last_scan_code = byte;
    bool called = raise_guest_interrupt(context, 9);
    if (context.trace) {
        print_line(fmt::format("keyboard: scan code {:02x}, handler {}", byte,
                               called ? "called" : "missing"));
    }
}

// Only the interrupts due at `now` are delivered: those that fall due while the handlers run wait
// for the next service, so a handler slower than the period can't hold the game here.
void deliver_timer_interrupts(CpuContext& context, uint64_t now) {
    HostState& host = *context.host;
    PcHardware& pc = host.pc;
    if ((pc.pic_mask & 1) || !host.dos.pm_vectors.contains(8))
        return;
    // A lag of 200 ms at the default period of about 54.9 ms is made up with four interrupts in a
    // row; beyond 250 ms the clock jumps to now and just one is delivered.
    if (now > pc.irq0_clock && now - pc.irq0_clock > timer_resync_ns)
        pc.irq0_clock = now;
    while (pc.irq0_clock <= now) {
        // Advanced before the call, because the handler may reprogram the timer through port 0x40,
        // which sets irq0_clock afresh; adding the period afterwards would push that new instant
        // back.
        pc.irq0_clock += static_cast<uint64_t>(pit_period(pc.pit_reload).count());
        raise_guest_interrupt(context, 8);
    }
}

} // namespace

PcHardware init_pc_hardware(uint64_t now_ns) {
    PcHardware pc;
    // Both clocks start out already due, so the BIOS tick count rises at the first service that
    // finds interrupts enabled.
    pc.irq0_clock = now_ns;
    pc.bios_tick_clock = now_ns;
    return pc;
}

std::chrono::nanoseconds pit_period(uint32_t reload) {
    uint64_t ticks = std::max<uint32_t>(reload, 1);
    return std::chrono::nanoseconds(ticks * second_ns / timer_input_hz);
}

std::optional<uint8_t> pc_port_read(CpuContext& context, uint16_t port) {
    PcHardware& pc = context.host->pc;
    switch (port) {
    case 0x20:
    case 0xA0:
    case 0xA1:
        return 0;
    case 0x21:
        return pc.pic_mask;
    case 0x40: {
        uint64_t now = now_ns(context);
        uint64_t remaining = pc.irq0_clock > now ? pc.irq0_clock - now : 0;
        return static_cast<uint8_t>(remaining_count(remaining));
    }
    case 0x60:
        // Reading takes nothing off the queue: the answer stays the same until the next byte is
        // delivered.
        return pc.last_scan_code;
    case 0x61:
        return 0x20;
    case 0x64:
        return !pc.keyboard_queue.empty() && pc.keyboard_queue.front().due_ns <= now_ns(context)
                   ? 1
                   : 0;
    default:
        return std::nullopt;
    }
}

bool pc_port_write(CpuContext& context, uint16_t port, uint32_t value) {
    PcHardware& pc = context.host->pc;
    auto byte = static_cast<uint8_t>(value);
    switch (port) {
    case 0x20: // end of interrupt: nothing is in service
    case 0x42: // the speaker's tone: no sound
    case 0x61:
    case 0xA0:
    case 0xA1:
        return true;
    case 0x21:
        pc.pic_mask = byte;
        return true;
    case 0x40:
        if (!pc.pit_low_pending) {
            pc.pit_low_pending = true;
            pc.pit_low_byte = byte;
            return true;
        }
        pc.pit_low_pending = false;
        // The low byte comes first: 0xA9 then 0x04 make 0x04A9 = 1193, a period of 999,847 ns. A
        // written 0 stands for 0x10000, the longest period.
        pc.pit_reload = uint32_t(byte) << 8 | pc.pit_low_byte;
        if (pc.pit_reload == 0)
            pc.pit_reload = 0x10000;
        pc.irq0_clock = now_ns(context) + static_cast<uint64_t>(pit_period(pc.pit_reload).count());
        return true;
    // The top two bits select the channel, so a byte below 0x40 means channel 0. Dropping a
    // half-written value here keeps the next byte to port 0x40 from being taken as its high half.
    case 0x43:
        // A control word for channel 0 starts a new reload value.
        if (byte < 0x40)
            pc.pit_low_pending = false;
        return true;
    default:
        return false;
    }
}

void queue_scan_code(CpuContext& context, uint8_t code, bool pressed) {
    queue_scan_code_at(context, code, pressed, now_ns(context));
}

void queue_scan_code_at(CpuContext& context, uint8_t code, bool pressed, uint64_t due_ns) {
    std::deque<ScanCode>& queue = context.host->pc.keyboard_queue;
    // Code 0xC8 queues 0xE0, 0x48 when pressed and 0xE0, 0xC8 when released. Both bytes share one
    // due instant but take two services to arrive.
    if (code & 0x80)
        queue.push_back({0xE0, due_ns});
    queue.push_back({static_cast<uint8_t>((code & 0x7F) | (pressed ? 0 : 0x80)), due_ns});
}

bool raise_guest_interrupt(CpuContext& context, uint8_t vector) {
    const auto& vectors = context.host->dos.pm_vectors;
    auto entry = vectors.find(vector);
    if (entry == vectors.end() || entry->second.offset == 0)
        return false;
    uint32_t handler = entry->second.offset;

    // Taken before the pushes, so that restoring also puts esp back above the frame, whatever the
    // handler left on the stack. The interrupt flag isn't saved; it is cleared by hand at the end.
    SavedGuestState saved(context);
    push32(context, flags_image(context));
    push32(context, 0x2B);
    push32(context, 0); // the return address the handler's IRET pops
    context.df = 0;
    context.interrupts_off = 1;
    dispatch(context, handler);
    saved.restore(context);
    context.interrupts_off = 0;
    return true;
}

void pc_service(CpuContext& context) {
    HostState& host = *context.host;
    PcHardware& pc = host.pc;
    // Guest handlers run inside the service, and a poll point reached from one must not start a
    // second service within the first.
    if (pc.service_running)
        return;
    pc.service_running = true;

    const PumpNeighbours neighbours = host.pump_neighbours;
    if (neighbours.present_frame)
        neighbours.present_frame(context);
    if (neighbours.mix_audio_tick)
        neighbours.mix_audio_tick(context);
    if (neighbours.run_script)
        neighbours.run_script(context);

    if (!context.interrupts_off) {
        call_mouse_handler(context);
        // Read after the mouse handler, so the time it took counts; the ticks, the keyboard and
        // the timer then share this one instant.
        uint64_t now = now_ns(context);
        while (pc.bios_tick_clock <= now) {
            pc.bios_tick_clock += bios_tick_ns;
            write_u32(context, bios_tick_count_address,
                      read_u32(context, bios_tick_count_address) + 1);
        }
        deliver_keyboard_byte(context, now);
        deliver_timer_interrupts(context, now);
    }
    pc.service_running = false;
}

} // namespace recomp
