#pragma once

#include "cpu/function_map.h"
#include "cpu/types.h"

#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace recomp {

// Indices into segment_bases and selectors.
enum Segment : uint8_t {
    segment_es = 0,
    segment_cs = 1,
    segment_ss = 2,
    segment_ds = 3,
    segment_fs = 4,
    segment_gs = 5,
};

inline constexpr uint32_t initial_esp = 0x6FFFFF00;
inline constexpr uint16_t initial_selector = 0x2B;
inline constexpr uint32_t initial_tib_base = 0x7FFD0000;
inline constexpr uint16_t initial_fpu_control = 0x027F;

// EFLAGS bits that are kept as they were stored: AC and ID.
inline constexpr uint32_t eflags_kept_bits = 0x240000;

// The emulated processor, shared by translated code and the host. Exactly one exists per run and
// only the game thread touches it. The field order is part of the contract with generated code.
struct CpuContext {
    // Thunk n answers guest address thunk_base + n. A deque, so that appending a thunk (COM
    // vtables are built while handlers run) never moves the entries a caller is looking at.
    std::deque<ImportThunk> imports;
    std::optional<std::string> trace_filter;
    std::optional<uint32_t> error_hook;
    FunctionMap functions;
    HostState* host = nullptr;
    std::unordered_map<uint32_t, std::string> watched;
    std::unordered_map<uint32_t, uint32_t> watch_counts;
    std::unordered_map<uint32_t, uint64_t> entry_counts;
    std::array<uint32_t, 6> segment_bases{};
    std::array<double, 8> fpu_stack{};
    uint64_t fpu_top = 0;
    uint8_t* memory = nullptr;
    uint32_t eax = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
    uint32_t ebx = 0;
    uint32_t esp = initial_esp;
    uint32_t ebp = 0;
    uint32_t esi = 0;
    uint32_t edi = 0;
    uint32_t return_target = 0;
    std::array<uint16_t, 6> selectors{initial_selector, initial_selector, initial_selector,
                                      initial_selector, initial_selector, initial_selector};
    uint32_t eflags_extra = 0;
    uint32_t tib_base = initial_tib_base;
    uint16_t fpu_control = initial_fpu_control;
    uint8_t cf = 0;
    uint8_t zf = 0;
    uint8_t sf = 0;
    uint8_t of = 0;
    uint8_t df = 0;
    uint8_t interrupts_off = 0;
    std::array<uint8_t, 4> fpu_condition{}; // C0, C1, C2, C3
    bool trace = false;
    bool entry_hook = false;
    // The low byte of the last result that defined PF; PF itself is derived when read.
    uint8_t parity_byte = 1;
};

// Sets trace and trace_filter from the value of RECOMP_TRACE (none when it is not set). Tracing
// is on whenever the variable is set, empty included; its value filters import calls by thunk
// name unless it is exactly "1" or is not valid UTF-8.
void apply_trace_setting(CpuContext& context, const std::optional<std::string>& value);

// ---- Partial registers: writing one keeps the other bits of the full register.

inline uint8_t low_byte(uint32_t reg) {
    return static_cast<uint8_t>(reg);
}
inline uint8_t high_byte(uint32_t reg) {
    return static_cast<uint8_t>(reg >> 8);
}
inline uint16_t low_word(uint32_t reg) {
    return static_cast<uint16_t>(reg);
}
inline void set_low_byte(uint32_t& reg, uint8_t value) {
    reg = (reg & 0xFFFFFF00u) | value;
}
inline void set_high_byte(uint32_t& reg, uint8_t value) {
    reg = (reg & 0xFFFF00FFu) | (uint32_t(value) << 8);
}
inline void set_low_word(uint32_t& reg, uint16_t value) {
    reg = (reg & 0xFFFF0000u) | value;
}

// ---- Flags

// PF: set when the last result's low byte has an even number of one bits.
inline uint8_t parity_flag(const CpuContext& context) {
    return (std::popcount(context.parity_byte) & 1) == 0 ? 1 : 0;
}

// The EFLAGS value PUSHF pushes. AF, TF, IOPL, NT and the rest read as 0 apart from what
// eflags_extra keeps.
inline uint32_t flags_image(const CpuContext& context) {
    return uint32_t(context.cf) | 0x2u | uint32_t(parity_flag(context)) << 2 |
           uint32_t(context.zf) << 6 | uint32_t(context.sf) << 7 |
           uint32_t(context.interrupts_off ? 0 : 1) << 9 | uint32_t(context.df) << 10 |
           uint32_t(context.of) << 11 | context.eflags_extra;
}

// POPF and IRET. Bits that are not kept anywhere are dropped.
inline void store_eflags(CpuContext& context, uint32_t value) {
    context.eflags_extra = value & eflags_kept_bits;
    context.interrupts_off = (value & 0x200) ? 0 : 1;
    context.cf = value & 1;
    context.parity_byte = (value & 0x4) ? 0 : 1;
    context.zf = (value >> 6) & 1;
    context.sf = (value >> 7) & 1;
    context.df = (value >> 10) & 1;
    context.of = (value >> 11) & 1;
}

// SAHF: CF, PF, ZF and SF from AH; everything else stays.
inline void store_ah_flags(CpuContext& context, uint8_t ah) {
    context.cf = ah & 1;
    context.parity_byte = (ah & 0x4) ? 0 : 1;
    context.zf = (ah >> 6) & 1;
    context.sf = (ah >> 7) & 1;
}

// LAHF: SF, ZF, AF (0), PF, bit 1 and CF as AH.
inline uint8_t flags_low_byte(const CpuContext& context) {
    return static_cast<uint8_t>(flags_image(context));
}

// ---- x87 register stack (no tags: an empty register keeps its last value)

inline double& fpu_st(CpuContext& context, uint32_t index) {
    return context.fpu_stack[(context.fpu_top + index) & 7];
}

inline void fpu_push(CpuContext& context, double value) {
    context.fpu_top = (context.fpu_top - 1) & 7;
    context.fpu_stack[context.fpu_top] = value;
}

inline double fpu_pop(CpuContext& context) {
    double value = context.fpu_stack[context.fpu_top & 7];
    context.fpu_top = (context.fpu_top + 1) & 7;
    return value;
}

// FNSTSW: the condition codes and TOP; exception, stack-fault and busy bits read as 0.
inline uint16_t fpu_status_word(const CpuContext& context) {
    return static_cast<uint16_t>(
        uint32_t(context.fpu_condition[0]) << 8 | uint32_t(context.fpu_condition[1]) << 9 |
        uint32_t(context.fpu_condition[2]) << 10 | uint32_t(context.fpu_top & 7) << 11 |
        uint32_t(context.fpu_condition[3]) << 14);
}

// The rounding control of fpu_control: 0 nearest-even, 1 down, 2 up, 3 toward zero.
inline uint32_t fpu_rounding(const CpuContext& context) {
    return (context.fpu_control >> 10) & 3;
}

} // namespace recomp
