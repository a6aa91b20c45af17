#pragma once

#include "cpu/context.h"
#include "cpu/memory.h"
#include "cpu/translated.h"
#include "host/mod/host_state.h"
#include "host/mod/imports.h"
#include "host/user32/window.h"
#include "host/video/video_state.h"
#include "sys/guest_memory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace recomp::testing {

// The HostState clock of these tests: it moves only when a test moves it, or by the exact length
// of a sleep.
inline uint64_t fake_now_ns = 0;
inline uint32_t fake_sleeps = 0;
inline uint64_t fake_clock_now() {
    return fake_now_ns;
}
inline void fake_clock_sleep(uint64_t nanoseconds) {
    ++fake_sleeps;
    fake_now_ns += nanoseconds;
}

// What the neighbours of the pump and the guest procedures did, in order.
inline std::vector<std::string> events;
// Runs inside the window procedure, before it returns, when set.
inline std::function<void(CpuContext&, uint32_t message, uint32_t wparam, uint32_t lparam)>
    procedure_hook;

inline constexpr uint32_t window_procedure_address = 0x00401000;
inline constexpr uint32_t timer_procedure_address = 0x00402000;

// A guest window procedure, stdcall (hwnd, message, wparam, lparam): records its call and answers
// 0x77 + message.
inline void window_procedure(CpuContext& context) {
    uint32_t hwnd = read_u32(context, context.esp + 4);
    uint32_t message = read_u32(context, context.esp + 8);
    uint32_t wparam = read_u32(context, context.esp + 12);
    uint32_t lparam = read_u32(context, context.esp + 16);
    events.push_back(fmt::format("window {:#x} {} {:#x} {:#x}", hwnd, message, wparam, lparam));
    if (procedure_hook)
        procedure_hook(context, message, wparam, lparam);
    context.eax = 0x77 + message;
    context.return_target = pop32(context);
    context.esp += 16;
}

// A guest timer procedure, stdcall (hwnd, message, id, time).
inline void timer_procedure(CpuContext& context) {
    events.push_back(fmt::format("timer {:#x} {} {:#x} {}", read_u32(context, context.esp + 4),
                                 read_u32(context, context.esp + 8),
                                 read_u32(context, context.esp + 12),
                                 read_u32(context, context.esp + 16)));
    context.eax = 0x55;
    context.return_target = pop32(context);
    context.esp += 16;
}

// A fresh machine on the fake clock each test, with recording neighbours in the pump and the two
// procedures above at their addresses.
class WindowTest : public ::testing::Test {
protected:
    static constexpr uint32_t return_address = 0x0040CAFE;
    static constexpr uint32_t msg = 0x00300000;
    static constexpr uint32_t scratch = 0x00310000;
    static constexpr uint64_t start_ns = 1'000'000'000'000;
    static constexpr uint64_t ms = 1'000'000;

    void SetUp() override {
        fake_now_ns = start_ns;
        fake_sleeps = 0;
        events.clear();
        procedure_hook = nullptr;
        host = std::make_unique<HostState>(
            new_host_state("game", HostClock{fake_clock_now, fake_clock_sleep}));
        context = std::make_unique<CpuContext>();
        context->memory = sys::reserve_guest_memory();
        context->host = host.get();
        context->functions.insert(window_procedure_address, window_procedure);
        context->functions.insert(timer_procedure_address, timer_procedure);
        host->pump_neighbours = PumpNeighbours{
            .run_script = [](CpuContext&) { events.push_back("run_script"); },
            .present_frame = [](CpuContext&) { events.push_back("present_frame"); },
            .gamepad_cursor = [](CpuContext&) { events.push_back("gamepad_cursor"); },
            .mix_audio_tick = [](CpuContext&) { events.push_back("mix_audio_tick"); },
            .open_menu_bar = [](CpuContext&) { events.push_back("open_menu_bar"); },
            .open_video =
                [](std::string_view title, std::span<const uint8_t>) {
                    events.push_back(fmt::format("open_video {}", title));
                    return std::unique_ptr<VideoState>();
                },
        };
        fill_guest(ctx(), msg, 0, 0x20000);
    }

    CpuContext& ctx() { return *context; }

    // Only what the guest procedures did.
    static std::vector<std::string> guest_events() {
        std::vector<std::string> out;
        for (const auto& event : events) {
            if (event.starts_with("window") || event.starts_with("timer"))
                out.push_back(event);
        }
        return out;
    }

    // Calls the handler of dll!name as a guest CALL at the current ESP would, and answers EAX.
    // esp_rise keeps how far the handler raised ESP; afterwards ESP is put back as a caller that
    // removes C-convention arguments would.
    uint32_t call_in(std::string_view dll, std::string_view name,
                     std::initializer_list<uint32_t> args) {
        HostHandler handler = resolve_import(dll, name);
        EXPECT_NE(handler, nullptr) << dll << "!" << name;
        if (!handler)
            return 0xDEADBEEF;
        uint32_t before = ctx().esp;
        for (auto it = std::rbegin(args); it != std::rend(args); ++it)
            push32(ctx(), *it);
        push32(ctx(), return_address);
        uint32_t entry_esp = ctx().esp;
        ctx().return_target = 0;
        handler(ctx());
        EXPECT_EQ(ctx().return_target, return_address) << name;
        esp_rise = ctx().esp - entry_esp;
        ctx().esp = before;
        return ctx().eax;
    }

    uint32_t user32(std::string_view name, std::initializer_list<uint32_t> args) {
        return call_in("user32.dll", name, args);
    }

    // A message as the pump would store it, read from the guest MSG.
    GuestMessage read_msg(uint32_t address = msg) {
        return {read_u32(ctx(), address + 4), read_u32(ctx(), address + 8),
                read_u32(ctx(), address + 12)};
    }

    // Registers the window procedure and makes the main window.
    uint32_t open_window(uint32_t menu = 0) {
        write_u32(ctx(), scratch + 4, window_procedure_address);
        user32("RegisterClassA", {scratch});
        return user32("CreateWindowExA", {0, 0, 0, 0, 0, 0, 640, 480, 0, menu, 0x400000, 0});
    }

    uint32_t put_text(uint32_t address, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            write_u8(ctx(), address + uint32_t(i), uint8_t(text[i]));
        write_u8(ctx(), address + uint32_t(text.size()), 0);
        return address;
    }

    std::string text_at(uint32_t address) {
        std::string out;
        while (uint8_t c = read_u8(ctx(), address++))
            out.push_back(char(c));
        return out;
    }

    std::unique_ptr<HostState> host;
    std::unique_ptr<CpuContext> context;
    uint32_t esp_rise = 0;
};

// What `body` writes to standard output.
inline std::string captured_stdout(const std::function<void()>& body) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

} // namespace recomp::testing
