#pragma once

#include "cpu/context.h"
#include "cpu/memory.h"
#include "cpu/translated.h"
#include "host/mod/host_state.h"
#include "host/timers/clock.h"
#include "host/timers/timers.h"
#include "sys/guest_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace recomp::testing {

// The clock of the timers in these tests: it moves only when a test moves it.
inline std::atomic<uint64_t> fake_now_ns{1'000'000'000'000};
inline uint64_t fake_clock() {
    return fake_now_ns.load();
}
inline void advance_clock_ms(uint64_t ms) {
    fake_now_ns += ms * 1'000'000;
}

// A fresh machine over the process's guest memory: a new HostState and CpuContext each test, with
// the timers on the fake clock.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_monotonic_clock(fake_clock);
        host = std::make_unique<HostState>(new_host_state("game"));
        context = std::make_unique<CpuContext>();
        context->memory = sys::reserve_guest_memory();
        context->host = host.get();
        timer_deadline.store(no_timer_deadline);
        timer_pending.store(0);
    }

    void TearDown() override { set_monotonic_clock(nullptr); }

    CpuContext& ctx() { return *context; }

    void add(uint32_t address, TranslatedFunction function) {
        context->functions.insert(address, function);
    }

    std::unique_ptr<HostState> host;
    std::unique_ptr<CpuContext> context;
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
