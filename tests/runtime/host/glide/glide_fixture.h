#pragma once

#include "cpu/context.h"
#include "cpu/memory.h"
#include "host/glide/glide.h"
#include "host/glide/glide_state.h"
#include "host/mod/host_state.h"
#include "sys/guest_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace recomp::testing {

inline uint64_t glide_fake_now = 1'000'000'000;
inline uint64_t glide_clock() {
    return glide_fake_now;
}
inline void glide_sleep(uint64_t ns) {
    glide_fake_now += ns;
}

// A headless HostState on a clock that moves only when told, and calls of the Glide exports by
// their decorated names as the game's import slots make them.
class GlideTest : public ::testing::Test {
protected:
    static constexpr uint32_t stack_top = 0x00F00000;
    static constexpr uint32_t return_address = 0x0040CAFE;
    static constexpr uint32_t scratch = 0x00100000;

    void SetUp() override {
        setenv("RECOMP_SCALE", "1", 1);
        setenv("RECOMP_THREADS", "1", 1);
        host = std::make_unique<HostState>(
            new_host_state("game", HostClock{glide_clock, glide_sleep}));
        context = std::make_unique<CpuContext>();
        context->memory = sys::reserve_guest_memory();
        context->host = host.get();
        fill_guest(*context, scratch, 0, 0x40000);
        fill_guest(*context, stack_top - 0x1000, 0, 0x1000);
    }

    void TearDown() override {
        unsetenv("RECOMP_SCALE");
        unsetenv("RECOMP_THREADS");
    }

    CpuContext& ctx() { return *context; }
    GlideState& glide() { return *host->glide; }

    // Calls the export; checks that it popped the return address and as many argument bytes as
    // its decoration names.
    uint32_t call(const std::string& name, std::vector<uint32_t> args = {}) {
        HostHandler handler = glide_export(name);
        EXPECT_NE(handler, nullptr) << name;
        if (!handler)
            return 0;
        uint32_t esp = stack_top - 4 * static_cast<uint32_t>(args.size() + 1);
        ctx().esp = esp;
        write_u32(ctx(), esp, return_address);
        for (std::size_t i = 0; i < args.size(); ++i)
            write_u32(ctx(), esp + 4 + 4 * static_cast<uint32_t>(i), args[i]);
        ctx().return_target = 0;
        handler(ctx());
        EXPECT_EQ(ctx().return_target, return_address) << name;
        uint32_t bytes = static_cast<uint32_t>(std::stoul(name.substr(name.rfind('@') + 1)));
        EXPECT_EQ(ctx().esp - esp, 4 + bytes) << name;
        return ctx().eax;
    }

    static uint32_t float_bits(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return bits;
    }

    void open() { EXPECT_EQ(call("_grSstWinOpen@28", {0, 0, 0, 0, 0, 0, 0}), 1u); }

    // A guest vertex at address with the fields the system reads.
    void vertex(uint32_t address, float x, float y, float r = 255, float g = 255, float b = 255,
                float a = 255, float oow = 1, float sow = 0, float tow = 0) {
        const float fields[] = {x, y, 0, r, g, b, 0, a, oow, sow, tow};
        for (uint32_t i = 0; i < std::size(fields); ++i)
            write_f32(ctx(), address + 4 * i, fields[i]);
    }

    std::unique_ptr<HostState> host;
    std::unique_ptr<CpuContext> context;
};

} // namespace recomp::testing
