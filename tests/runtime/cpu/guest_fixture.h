#pragma once

#include "cpu/context.h"
#include "cpu/memory.h"
#include "host/mod/host_state.h"
#include "sys/guest_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace recomp::testing {

// One VGA byte access that the recording fake saw.
struct VgaAccess {
    bool write = false;
    uint32_t address = 0;
    uint8_t value = 0;
    bool operator==(const VgaAccess&) const = default;
};

// The fake VGA (vga_recorder.cpp) records every byte access here; a read answers the low byte
// of the address plus 0x40, so that tests can tell the VGA's answer from memory's.
std::vector<VgaAccess>& vga_accesses();
inline uint8_t fake_vga_answer(uint32_t address) {
    return static_cast<uint8_t>(address + 0x40);
}

// A context over the process's guest memory with a fresh HostState. Tests clear what they use.
class GuestTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.memory = sys::reserve_guest_memory();
        context.host = &host;
        vga_accesses().clear();
    }

    uint8_t* at(uint32_t address) { return context.memory + address; }

    void poke_bytes(uint32_t address, std::vector<uint8_t> const& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            context.memory[uint32_t(address + i)] = bytes[i];
    }

    HostState host;
    CpuContext context;
};

} // namespace recomp::testing
