#pragma once

#include "cpu/context.h"

#include <array>
#include <cstdint>

namespace recomp {

// The guest state that interrupted code must find unchanged after the host ran guest code of its
// own in between (timer callbacks, hardware interrupts, the mouse handler): the eight general
// registers, the flag bytes and the x87 state. The return target, the segments, eflags_extra and
// the interrupt flag are not part of it.
struct SavedGuestState {
    explicit SavedGuestState(const CpuContext& c)
        : registers{c.eax, c.ecx, c.edx, c.ebx, c.esp, c.ebp, c.esi, c.edi},
          flags{c.cf, c.zf, c.sf, c.of, c.df, c.parity_byte}, fpu_stack(c.fpu_stack),
          fpu_top(c.fpu_top), fpu_condition(c.fpu_condition), fpu_control(c.fpu_control) {}

    void restore(CpuContext& c) const {
        c.eax = registers[0], c.ecx = registers[1], c.edx = registers[2], c.ebx = registers[3];
        c.esp = registers[4], c.ebp = registers[5], c.esi = registers[6], c.edi = registers[7];
        c.cf = flags[0], c.zf = flags[1], c.sf = flags[2], c.of = flags[3], c.df = flags[4];
        c.parity_byte = flags[5];
        c.fpu_stack = fpu_stack;
        c.fpu_top = fpu_top;
        c.fpu_condition = fpu_condition;
        c.fpu_control = fpu_control;
    }

    std::array<uint32_t, 8> registers;
    std::array<uint8_t, 6> flags;
    std::array<double, 8> fpu_stack;
    uint64_t fpu_top;
    std::array<uint8_t, 4> fpu_condition;
    uint16_t fpu_control;
};

} // namespace recomp
