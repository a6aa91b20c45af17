#pragma once

#include "cpu/context.h"
#include "host/pc/pc_state.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace recomp {

inline constexpr uint64_t timer_input_hz = 1'193'182;
inline constexpr uint64_t bios_tick_ns = 54'925'400;
// A timer that lags further than this is not caught up: the interrupts in between are dropped.
inline constexpr uint64_t timer_resync_ns = 250'000'000;
inline constexpr uint64_t video_frame_ns = 16'667'000;
inline constexpr uint64_t vertical_retrace_ns = 800'000; // the end of each frame
inline constexpr uint64_t scan_line_ns = 31'778;
inline constexpr uint64_t horizontal_retrace_ns = 6'000; // the end of each line
inline constexpr uint32_t bios_tick_count_address = 0x46C;

// The PC devices as they are at power-on, both clocks starting at `now_ns`.
PcHardware init_pc_hardware(uint64_t now_ns);

// Run by the poll point in PC mode, on the restored guest state: presents, mixes and runs the
// script, then, while the guest has interrupts enabled, calls the mouse handler, raises the BIOS
// tick count and delivers at most one keyboard byte (INT 9) and the due timer interrupts (INT 8).
void pc_service(CpuContext& context);

// A port read of the PC devices (interrupt controller, timer, keyboard controller, port 0x61);
// none for a port they do not serve.
std::optional<uint8_t> pc_port_read(CpuContext& context, uint16_t port);

// A port write offered to the interrupt controller, the timer and the other PC devices (the low
// byte counts); true when one of them took it.
bool pc_port_write(CpuContext& context, uint16_t port, uint32_t value);

// One period of timer channel 0 for a reload value (0 counts as 1).
std::chrono::nanoseconds pit_period(uint32_t reload);

// Appends a key's set-1 bytes to the keyboard queue, due now: 0xE0 first when bit 7 of the code
// marks an extended key, then the make code, with bit 7 set on release.
void queue_scan_code(CpuContext& context, uint8_t code, bool pressed);
void queue_scan_code_at(CpuContext& context, uint8_t code, bool pressed, uint64_t due_ns);

// Calls the game's protected-mode handler for the vector as the hardware would: an IRET frame on
// the guest stack, DF clear and interrupts off while it runs; the interrupted registers, flags
// and x87 state come back afterwards. False when the game installed no handler.
bool raise_guest_interrupt(CpuContext& context, uint8_t vector);

} // namespace recomp
