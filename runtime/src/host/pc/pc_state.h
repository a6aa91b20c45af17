#pragma once

#include <cstdint>
#include <deque>

namespace recomp {

// One set-1 byte waiting for the keyboard interrupt, and when it may be delivered.
struct ScanCode {
    uint8_t byte = 0;
    uint64_t due_ns = 0;
};

// The PC devices behind the ports: timer channel 0, the interrupt controller's mask and the
// keyboard controller. Instants are nanoseconds on the HostState's clock.
struct PcHardware {
    uint32_t pit_reload = 0x10000; // 1..0x10000
    bool pit_low_pending = false;  // the low byte is written, the high byte awaited
    uint8_t pit_low_byte = 0;
    uint64_t irq0_clock = 0;             // when the next timer interrupt is due
    uint64_t bios_tick_clock = 0;        // when the tick count at 0x46C next rises
    uint8_t pic_mask = 0;                // bit 0 masks the timer, bit 1 the keyboard
    std::deque<ScanCode> keyboard_queue; // oldest first
    uint8_t last_scan_code = 0;          // what port 0x60 answers
    bool service_running = false;
};

} // namespace recomp
