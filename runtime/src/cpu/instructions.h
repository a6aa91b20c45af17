#pragma once

#include "cpu/context.h"

#include <cstdint>
#include <optional>

// The integer and string instructions that translated code leaves to the runtime. The flags
// image (PUSHF) and the EFLAGS store (POPF) are inline in "cpu/context.h".
namespace recomp {

// DIV and IDIV. A zero divisor stops the game with "division by zero at {:#x}", and the one
// signed overflow of each width (dividend at its most negative, divisor -1) with "division
// overflow at {:#x}", naming the divide's guest address when the caller knows it and the return
// target otherwise. Other quotients that don't fit keep their low bits; flags are unchanged.
void div_u32(CpuContext& context, uint32_t divisor, std::optional<uint32_t> at = {});
void div_u16(CpuContext& context, uint16_t divisor, std::optional<uint32_t> at = {});
// AX / divisor, and AX = remainder << 8 | quotient in 16 bits: a quotient above 0xFF spills
// into AH.
void div_u8(CpuContext& context, uint8_t divisor, std::optional<uint32_t> at = {});
void idiv_i32(CpuContext& context, int32_t divisor, std::optional<uint32_t> at = {});
void idiv_i16(CpuContext& context, int16_t divisor, std::optional<uint32_t> at = {});
void idiv_i8(CpuContext& context, int8_t divisor, std::optional<uint32_t> at = {});

// PUSHAD pushes EAX, ECX, EDX, EBX, the ESP it started with, EBP, ESI and EDI; POPAD reads them
// back without loading ESP.
void pushad(CpuContext& context);
void popad(CpuContext& context);

// Repeat kinds of SCAS and CMPS.
inline constexpr uint32_t repeat_none = 0;
inline constexpr uint32_t repeat_equal = 1; // REPE/REPZ; any other nonzero kind is REPNE/REPNZ

// The string instructions: the source is DS base + ESI, the destination ES base + EDI, whatever
// segment prefix the guest gave; elements are 1, 2 or 4 bytes; DF picks the direction. With a
// repeat and ECX = 0 nothing happens at all.
void movs(CpuContext& context, uint32_t size, bool repeat);
void stos(CpuContext& context, uint32_t size, bool repeat);
void lods(CpuContext& context, uint32_t size, bool repeat);
void scas(CpuContext& context, uint32_t size, uint32_t repeat_kind);
void cmps(CpuContext& context, uint32_t size, uint32_t repeat_kind);

// The flags of the subtraction first - second at the width of size bytes, as CMP sets them (AF
// is not kept).
void set_compare_flags(CpuContext& context, uint32_t first, uint32_t second, uint32_t size);

} // namespace recomp
