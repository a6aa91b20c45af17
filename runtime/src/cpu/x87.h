#pragma once

#include "cpu/context.h"

#include <cstdint>

// The x87 operations that involve the x87's memory formats, its rounding control or its
// condition codes. Registers are doubles (CpuContext::fpu_stack); memory operands follow the
// VGA-window rule.
namespace recomp {

// FLD m32 / m64 / m80. An 80-bit value is rounded once, to nearest, into a double; every double
// that fpu_write_f80 stores reads back exactly.
double fpu_read_f32(CpuContext& context, uint32_t address);
double fpu_read_f64(CpuContext& context, uint32_t address);
double fpu_read_f80(CpuContext& context, uint32_t address);

// FST/FSTP m32 (always rounded to nearest, whatever the control word says), m64 and m80 (exact).
void fpu_write_f32(CpuContext& context, uint32_t address, double value);
void fpu_write_f64(CpuContext& context, uint32_t address, double value);
void fpu_write_f80(CpuContext& context, uint32_t address, double value);

// FRNDINT by the rounding control; infinities and NaNs come back unchanged.
double fpu_round(CpuContext& context, double value);

// FIST/FISTP: the value rounded as by fpu_round, and the integer, or the integer indefinite (the
// most negative value of the width) for a NaN or a rounded value out of range.
template <typename Integer>
struct FpuConversion {
    Integer value;
    double rounded;
};

FpuConversion<int16_t> fpu_to_i16(CpuContext& context, double value);
FpuConversion<int32_t> fpu_to_i32(CpuContext& context, double value);
FpuConversion<int64_t> fpu_to_i64(CpuContext& context, double value);

// FXAM on ST(0): C1 the sign, C3 C2 C0 the class.
void fpu_examine(CpuContext& context);

// FPREM: ST(0) = the remainder of ST(0) / ST(1) with the quotient truncated, in one step; C2 = 0,
// and C0, C3, C1 bits 2, 1, 0 of the quotient's magnitude (for a NaN result C1 = 0 and C0, C3
// stay).
void fpu_partial_remainder(CpuContext& context);

// FSCALE: ST(0) = ST(0) * 2^trunc(ST(1)), rounded once by the rounding control.
void fpu_scale(CpuContext& context);

} // namespace recomp
