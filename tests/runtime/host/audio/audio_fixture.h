/*
 * Gives audio tests a guest machine whose clock moves only when something adds to `fake_now_ns`,
 * and whose mixed sound lands in the `pushed` vector. A test lays out guest memory, then goes
 * through `call`, `call_import` or `method`, which push arguments and a made-up return address,
 * run the host handler and answer EAX. `tick_after` then moves the clock and runs one mixer tick.
 * The clock and the sample vector are globals shared by the tests of a process, so `SetUp` must
 * reset them before each test.
 */
#pragma once

#include "cpu/context.h"
#include "cpu/memory.h"
#include "cpu/translated.h"
#include "host/audio/mixer.h"
#include "host/mod/host_state.h"
#include "host/mod/imports.h"
#include "sys/guest_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace recomp::testing {

// The values of the audio layout probe, named as in audio_layout_fields.def.
enum class Probe {
#define VALUE(name, expression) name,
#include "audio_layout_fields.def"
#undef VALUE
    count,
};

// Reads the value file once, on the first call. Values are found by position, so the file must
// keep the order of audio_layout_fields.def, which also generates the enum. A missing or short
// file makes `at` throw std::out_of_range.
inline uint32_t probe(Probe which) {
    static const std::vector<uint32_t> values = [] {
        std::vector<uint32_t> out;
        std::ifstream in(AUDIO_LAYOUT_VALUES_FILE);
        uint32_t value = 0;
        while (in >> value)
            out.push_back(value);
        return out;
    }();
    return values.at(static_cast<std::size_t>(which));
}

inline uint64_t fake_now_ns = 0;
inline uint64_t fake_clock_now() {
    return fake_now_ns;
}
inline void fake_clock_sleep(uint64_t nanoseconds) {
    fake_now_ns += nanoseconds;
}

// Everything the mixer pushed to the device, interleaved left, right.
inline std::vector<float> pushed;
inline bool fake_put(SDL_AudioStream*, const void* data, int bytes) {
    auto* samples = static_cast<const float*>(data);
    // `bytes` counts bytes, not samples: 16 bytes append four floats, which is two stereo frames.
    pushed.insert(pushed.end(), samples, samples + bytes / sizeof(float));
    return true;
}

// A machine on a fake clock whose mixer pushes into `pushed` instead of a device.
class AudioTest : public ::testing::Test {
protected:
    // Never run as code here; it only has to come back in `return_target`.
    static constexpr uint32_t return_address = 0x0040CAFE;
    static constexpr uint32_t scratch = 0x00310000;
    static constexpr uint64_t start_ns = 5'000'000'000'000;
    static constexpr uint64_t us = 1'000;
    static constexpr uint64_t ms = 1'000'000;
    static constexpr uint64_t second = 1'000'000'000;

    void SetUp() override {
        fake_now_ns = start_ns;
        pushed.clear();
        host = std::make_unique<HostState>(
            new_host_state("game", HostClock{fake_clock_now, fake_clock_sleep}));
        host->audio.output_opened = true;
        host->audio.put_stream_data = fake_put;
        context = std::make_unique<CpuContext>();
        context->memory = sys::reserve_guest_memory();
        context->host = host.get();
        fill_guest(ctx(), scratch, 0, 0x10000);
    }

    CpuContext& ctx() { return *context; }

    // The clock moves before the tick, so the mixer sees the time as already passed.
    void tick_after(uint64_t nanoseconds) {
        fake_now_ns += nanoseconds;
        mix_audio_tick(ctx());
    }

    std::size_t pushed_frames() const { return pushed.size() / 2; }

    // Calls a host handler as a guest CALL would, and answers EAX.
    uint32_t call(HostHandler handler, std::initializer_list<uint32_t> args) {
        // Pushing last to first leaves the first argument just above the return address, at ESP +
        // 4 on entry.
        uint32_t before = ctx().esp;
        for (auto it = std::rbegin(args); it != std::rend(args); ++it)
            push32(ctx(), *it);
        push32(ctx(), return_address);
        uint32_t entry_esp = ctx().esp;
        // Cleared so that a value left by an earlier call cannot satisfy the check below.
        ctx().return_target = 0;
        handler(ctx());
        EXPECT_EQ(ctx().return_target, return_address);
        esp_rise = ctx().esp - entry_esp;
        ctx().esp = before;
        return ctx().eax;
    }

    uint32_t call_import(std::string_view dll, std::string_view name,
                         std::initializer_list<uint32_t> args) {
        HostHandler handler = resolve_import(dll, name);
        EXPECT_NE(handler, nullptr) << dll << "!" << name;
        if (!handler)
            return 0xDEADBEEF;
        return call(handler, args);
    }

    // Calls the method at the vtable byte offset of a guest COM object, `this` first.
    uint32_t method(uint32_t object, uint32_t offset, std::initializer_list<uint32_t> args) {
        // The object's first word is the address of its vtable. A slot holds `thunk_base` plus an
        // index into `imports`, so `thunk_base + 3` selects entry 3.
        uint32_t vtable = read_u32(ctx(), object);
        uint32_t thunk = read_u32(ctx(), vtable + offset);
        EXPECT_GE(thunk, thunk_base);
        HostHandler handler = ctx().imports.at(thunk - thunk_base).handler;
        EXPECT_NE(handler, nullptr) << "slot " << offset;
        if (!handler)
            return 0xDEADBEEF;
        std::vector<uint32_t> words{object};
        words.insert(words.end(), args);
        uint32_t before = ctx().esp;
        for (auto it = words.rbegin(); it != words.rend(); ++it)
            push32(ctx(), *it);
        push32(ctx(), return_address);
        uint32_t entry_esp = ctx().esp;
        ctx().return_target = 0;
        handler(ctx());
        EXPECT_EQ(ctx().return_target, return_address);
        esp_rise = ctx().esp - entry_esp;
        ctx().esp = before;
        return ctx().eax;
    }

    // Members are destroyed in reverse order, so the context goes before the host it points to.
    std::unique_ptr<HostState> host;
    std::unique_ptr<CpuContext> context;
    // Bytes the last handler took off the stack, return address included: 16 for a callee that
    // removes three arguments.
    uint32_t esp_rise = 0;
};

// What `body` writes to standard output.
inline std::string captured_stdout(const std::function<void()>& body) {
    // Text still buffered from earlier would otherwise end up in the capture.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// Output of a shell command.
inline std::string command_output(const std::string& command) {
    // Stays empty if the pipe cannot be opened; the exit status is dropped.
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

} // namespace recomp::testing
