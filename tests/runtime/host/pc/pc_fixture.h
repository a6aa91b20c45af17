#pragma once

#include "cpu/context.h"
#include "cpu/memory.h"
#include "cpu/translated.h"
#include "host/mod/host_state.h"
#include "host/pc/pc.h"
#include "sys/guest_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace recomp::testing {

// The HostState clock of these tests: it moves when a test moves it, by the exact length of a
// sleep, and by `tick_ns` at every reading (0 unless a test busy-waits on it).
inline uint64_t fake_now_ns = 0;
inline uint64_t tick_ns = 0;
inline uint64_t slept_ns = 0;
inline uint64_t fake_clock_now() {
    fake_now_ns += tick_ns;
    return fake_now_ns;
}
inline void fake_clock_sleep(uint64_t nanoseconds) {
    slept_ns += nanoseconds;
    fake_now_ns += nanoseconds;
}

inline std::vector<std::string> events;
// Runs inside a handler, after its own work and before its return, when set.
inline std::function<void(CpuContext&)> handler_hook;

inline constexpr uint32_t timer_handler_address = 0x00401000;
inline constexpr uint32_t keyboard_handler_address = 0x00402000;
inline constexpr uint32_t timer_count_address = 0x00300000;
inline constexpr uint32_t key_count_address = 0x00300004;
inline constexpr uint32_t key_bytes_address = 0x00300010;

// INT 8 as a game writes it: count, acknowledge at the controller, IRET.
inline void timer_handler(CpuContext& context) {
    push32(context, context.eax);
    write_u32(context, timer_count_address, read_u32(context, timer_count_address) + 1);
    set_low_byte(context.eax, 0x20);
    exec_out(context, 0x20, 1, low_byte(context.eax));
    if (handler_hook)
        handler_hook(context);
    context.eax = pop32(context);
    iret(context);
}

// INT 9: keep the byte from port 0x60, acknowledge, IRET.
inline void keyboard_handler(CpuContext& context) {
    push32(context, context.eax);
    set_low_byte(context.eax, static_cast<uint8_t>(exec_in(context, 0x60, 1)));
    uint32_t count = read_u32(context, key_count_address);
    write_u8(context, key_bytes_address + count, low_byte(context.eax));
    write_u32(context, key_count_address, count + 1);
    exec_out(context, 0x20, 1, 0x20);
    if (handler_hook)
        handler_hook(context);
    context.eax = pop32(context);
    iret(context);
}

// A machine in PC mode on the fake clock, with recording neighbours and the two handlers at
// their addresses (installed in pm_vectors only where a test says so).
class PcTest : public ::testing::Test {
protected:
    static constexpr uint64_t start_ns = 1'000'000'000'000;
    static constexpr uint64_t us = 1'000;
    static constexpr uint64_t ms = 1'000'000;
    static constexpr uint32_t stack_top = 0x00F00000;

    void SetUp() override {
        fake_now_ns = start_ns;
        tick_ns = 0;
        slept_ns = 0;
        events.clear();
        handler_hook = nullptr;
        host = std::make_unique<HostState>(
            new_host_state("game", HostClock{fake_clock_now, fake_clock_sleep}));
        context = std::make_unique<CpuContext>();
        context->memory = sys::reserve_guest_memory();
        context->host = host.get();
        context->functions.insert(timer_handler_address, timer_handler);
        context->functions.insert(keyboard_handler_address, keyboard_handler);
        host->pump_neighbours = PumpNeighbours{
            .run_script = [](CpuContext&) { events.push_back("run_script"); },
            .present_frame = [](CpuContext&) { events.push_back("present_frame"); },
            .mix_audio_tick = [](CpuContext&) { events.push_back("mix_audio_tick"); },
        };
        host->timers.pc_mode = true;
        context->esp = stack_top;
        fill_guest(ctx(), timer_count_address, 0, 0x100);
        fill_guest(ctx(), bios_tick_count_address, 0, 4);
        fill_guest(ctx(), stack_top - 0x1000, 0, 0x1000);
    }

    CpuContext& ctx() { return *context; }
    PcHardware& pc() { return host->pc; }

    void install(uint8_t vector, uint32_t address) {
        host->dos.pm_vectors[vector] = {0x2B, address};
    }

    void out(uint16_t port, uint8_t value) { exec_out(ctx(), port, 1, value); }
    uint8_t in(uint16_t port) { return static_cast<uint8_t>(exec_in(ctx(), port, 1)); }

    // The timer programmed as games do: mode 3 on channel 0, low byte, high byte.
    void program_timer(uint16_t reload) {
        out(0x43, 0x36);
        out(0x40, static_cast<uint8_t>(reload));
        out(0x40, static_cast<uint8_t>(reload >> 8));
    }

    uint32_t timer_count() { return read_u32(ctx(), timer_count_address); }

    std::vector<uint8_t> key_bytes() {
        std::vector<uint8_t> out(read_u32(ctx(), key_count_address));
        for (uint32_t i = 0; i < out.size(); ++i)
            out[i] = read_u8(ctx(), key_bytes_address + i);
        return out;
    }

    // Moves the clock in steps, with a service after each.
    void serve_every(uint64_t step_ns, uint64_t total_ns) {
        for (uint64_t passed = 0; passed < total_ns; passed += step_ns) {
            fake_now_ns += step_ns;
            pc_service(ctx());
        }
    }

    std::unique_ptr<HostState> host;
    std::unique_ptr<CpuContext> context;
};

inline std::string captured_stdout(const std::function<void()>& body) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

} // namespace recomp::testing
