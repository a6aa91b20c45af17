#pragma once

// A HostState with a recording video state (fake_sdl.h) over real guest memory, for the event
// machines of the in-window interfaces.

#include "cpu/context.h"
#include "host/mod/host_state.h"
#include "host/user32/window.h"
#include "runtime/host/video/fake_sdl.h"
#include "sys/guest_memory.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace interface_test {

using namespace recomp;
using namespace fake_sdl;

inline uint64_t fake_now = 0;
inline uint64_t fake_clock_now() {
    return fake_now;
}
inline void fake_clock_sleep(uint64_t nanoseconds) {
    fake_now += nanoseconds;
}

class InterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = new_host_state("/games/velmar", HostClock{fake_clock_now, fake_clock_sleep});
        static uint8_t* memory = sys::reserve_guest_memory();
        context.memory = memory;
        context.host = &host;
        host.video = recording_video();
    }

    void queue(std::vector<SDL_Event> batch) { recorder.batches.push_back(std::move(batch)); }

    // The key-up messages the game's input queued, by virtual key.
    std::vector<uint32_t> keyups() const {
        std::vector<uint32_t> keys;
        for (const GuestMessage& message : host.message_queue) {
            if (message.message == wm_keyup)
                keys.push_back(message.wparam);
        }
        return keys;
    }

    HostState host;
    CpuContext context;
};

} // namespace interface_test
