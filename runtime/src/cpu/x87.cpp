#include "cpu/x87.h"

#include "cpu/memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace recomp {

namespace {

enum Rounding : uint32_t {
    round_nearest = 0,
    round_down = 1,
    round_up = 2,
    round_toward_zero = 3,
};

constexpr uint64_t fraction_mask = (uint64_t(1) << 52) - 1;
constexpr uint64_t double_sign = uint64_t(1) << 63;

// The NaN the x87 answers for an invalid operation: negative, quiet, no payload.
constexpr uint64_t default_nan = 0xFFF8000000000000;

double negate_if(bool negative, double value) {
    return negative ? -value : value;
}

// (-1)^negative * significand * 2^exponent, rounded once to a double by the rounding mode, with
// overflow to infinity or the largest finite value as the mode says.
double scale_rounded(bool negative, uint64_t significand, int64_t exponent, uint32_t mode) {
    if (significand == 0)
        return negate_if(negative, 0.0);
    int leading = std::countl_zero(significand);
    significand <<= leading;
    exponent -= leading;
    // Now significand is in [2^63, 2^64) and the value's leading bit has weight 2^top.
    int64_t top = exponent + 63;

    auto overflow = [&] {
        bool to_infinity = mode == round_nearest || (mode == round_up && !negative) ||
                           (mode == round_down && negative);
        double magnitude = to_infinity ? std::numeric_limits<double>::infinity()
                                       : std::numeric_limits<double>::max();
        return negate_if(negative, magnitude);
    };
    if (top > 1023)
        return overflow();

    // Bits below the result's last place: 11 for a normal result, more for a denormal one,
    // whose last place is 2^-1074.
    int64_t shift = top >= -1022 ? 11 : -1074 - exponent;
    uint64_t kept = 0;
    bool above_half = false;
    bool exactly_half = false;
    bool inexact = false;
    if (shift < 64) {
        kept = significand >> shift;
        uint64_t rest = significand & ((uint64_t(1) << shift) - 1);
        uint64_t half = uint64_t(1) << (shift - 1);
        inexact = rest != 0;
        above_half = rest > half;
        exactly_half = rest == half;
    } else {
        inexact = true;
        if (shift == 64) {
            above_half = significand > double_sign;
            exactly_half = significand == double_sign;
        }
    }

    bool increment = false;
    switch (mode) {
    case round_nearest:
        increment = above_half || (exactly_half && (kept & 1));
        break;
    case round_down:
        increment = negative && inexact;
        break;
    case round_up:
        increment = !negative && inexact;
        break;
    default:
        break;
    }
    kept += increment ? 1 : 0;

    if (shift != 11) // denormal: kept counts units of 2^-1074 and is at most 2^52, exact
        return negate_if(negative, std::ldexp(static_cast<double>(kept), -1074));
    if (kept == uint64_t(1) << 53) {
        kept >>= 1;
        ++top;
        if (top > 1023)
            return overflow();
    }
    return negate_if(negative, std::ldexp(static_cast<double>(kept), static_cast<int>(top - 52)));
}

bool sign_of(double value) {
    return std::signbit(value);
}

} // namespace

double fpu_read_f32(CpuContext& context, uint32_t address) {
    return static_cast<double>(std::bit_cast<float>(read_u32(context, address)));
}

double fpu_read_f64(CpuContext& context, uint32_t address) {
    return std::bit_cast<double>(read_u64(context, address));
}

double fpu_read_f80(CpuContext& context, uint32_t address) {
    uint64_t significand = read_u64(context, address);
    uint16_t word = read_u16(context, address + 8);
    uint32_t exponent = word & 0x7FFF;
    bool negative = (word & 0x8000) != 0;
    if (exponent == 0x7FFF) {
        if ((significand << 1) == 0)
            return negate_if(negative, std::numeric_limits<double>::infinity());
        // A quiet NaN that keeps the fraction bits a double has room for.
        uint64_t bits = (negative ? double_sign : 0) | uint64_t(0x7FF) << 52 | uint64_t(1) << 51 |
                        ((significand >> 11) & fraction_mask);
        return std::bit_cast<double>(bits);
    }
    // The significand's bit 63 has weight 2^(exponent - 16383).
    return scale_rounded(negative, significand, int64_t(exponent) - 16446, round_nearest);
}

void fpu_write_f32(CpuContext& context, uint32_t address, double value) {
    write_u32(context, address, std::bit_cast<uint32_t>(static_cast<float>(value)));
}

void fpu_write_f64(CpuContext& context, uint32_t address, double value) {
    write_u64(context, address, std::bit_cast<uint64_t>(value));
}

void fpu_write_f80(CpuContext& context, uint32_t address, double value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    uint32_t biased = (bits >> 52) & 0x7FF;
    uint64_t fraction = bits & fraction_mask;
    uint32_t exponent = 0;
    uint64_t significand = 0;
    if (biased == 0x7FF) {
        exponent = 0x7FFF;
        significand = fraction << 11 | double_sign;
    } else if (biased != 0) {
        exponent = biased + 15360;
        significand = fraction << 11 | double_sign;
    } else if (fraction != 0) {
        int leading = std::countl_zero(fraction);
        exponent = 15372 - leading;
        significand = fraction << leading;
    }
    uint16_t word = static_cast<uint16_t>(exponent | (bits >> 63) << 15);
    write_u64(context, address, significand);
    write_u16(context, address + 8, word);
}

double fpu_round(CpuContext& context, double value) {
    if (!std::isfinite(value))
        return value;
    switch (fpu_rounding(context)) {
    case round_nearest: {
        double below = std::floor(value);
        double fraction = value - below; // exact for every double
        double result = below;
        if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0))
            result = below + 1.0;
        // The processor keeps the sign of a value that rounds to zero.
        return result == 0.0 ? std::copysign(0.0, value) : result;
    }
    case round_down:
        return std::floor(value);
    case round_up:
        return std::ceil(value);
    default:
        return std::trunc(value);
    }
}

namespace {

// The range checks come before the cast: casting a NaN or an out-of-range double is undefined.
// The range is [-2^(n-1), 2^(n-1)): the rounded value is an integer, and 2^(n-1) - 1 itself has
// no double for n = 64.
template <typename Integer>
FpuConversion<Integer> convert(CpuContext& context, double value) {
    constexpr double limit = -static_cast<double>(std::numeric_limits<Integer>::min());
    double rounded = fpu_round(context, value);
    Integer indefinite = std::numeric_limits<Integer>::min();
    if (std::isnan(rounded) || rounded < -limit || rounded >= limit)
        return {indefinite, rounded};
    return {static_cast<Integer>(rounded), rounded};
}

} // namespace

FpuConversion<int16_t> fpu_to_i16(CpuContext& context, double value) {
    return convert<int16_t>(context, value);
}

FpuConversion<int32_t> fpu_to_i32(CpuContext& context, double value) {
    return convert<int32_t>(context, value);
}

FpuConversion<int64_t> fpu_to_i64(CpuContext& context, double value) {
    return convert<int64_t>(context, value);
}

void fpu_examine(CpuContext& context) {
    double value = fpu_st(context, 0);
    auto& c = context.fpu_condition;
    c[1] = sign_of(value) ? 1 : 0;
    auto set_class = [&](uint8_t c3, uint8_t c2, uint8_t c0) {
        c[3] = c3;
        c[2] = c2;
        c[0] = c0;
    };
    switch (std::fpclassify(value)) {
    case FP_NAN:
        return set_class(0, 0, 1);
    case FP_INFINITE:
        return set_class(0, 1, 1);
    case FP_ZERO:
        return set_class(1, 0, 0);
    case FP_SUBNORMAL:
        return set_class(1, 1, 0);
    default:
        return set_class(0, 1, 0);
    }
}

void fpu_partial_remainder(CpuContext& context) {
    double& dividend = fpu_st(context, 0);
    double divisor = fpu_st(context, 1);
    auto& c = context.fpu_condition;
    c[2] = 0;
    // fmod is exact and truncates its quotient; the result keeps the dividend's sign.
    double remainder = std::fmod(dividend, divisor);
    if (std::isnan(remainder)) {
        // An invalid operation or a NaN operand has no quotient: the processor clears C1 and
        // leaves C0 and C3.
        c[1] = 0;
        dividend = remainder;
        return;
    }
    // The quotient's low three bits, which code reducing an angle reads to find its octant: the
    // remainder by 8 * divisor exceeds the remainder by the divisor by (quotient mod 8) divisors.
    // An 8 * divisor that overflows gives back the dividend, which is right: the quotient is
    // below 8 then.
    double eighth = std::fmod(dividend, 8.0 * divisor);
    auto quotient = static_cast<uint32_t>(std::round(std::fabs((eighth - remainder) / divisor)));
    c[0] = (quotient >> 2) & 1;
    c[3] = (quotient >> 1) & 1;
    c[1] = quotient & 1;
    dividend = remainder;
}

void fpu_scale(CpuContext& context) {
    double& value = fpu_st(context, 0);
    double power = fpu_st(context, 1);
    if (std::isnan(value))
        return;
    if (std::isnan(power)) {
        value = power;
        return;
    }
    if (std::isinf(power)) {
        // 0 * 2^inf and inf * 2^-inf are invalid; anything else goes to infinity or zero.
        bool up = power > 0;
        if ((up && value == 0.0) || (!up && std::isinf(value))) {
            value = std::bit_cast<double>(default_nan);
            return;
        }
        value = std::copysign(up ? std::numeric_limits<double>::infinity() : 0.0, value);
        return;
    }
    if (value == 0.0 || std::isinf(value))
        return;
    // Past +-4096 every finite nonzero double has long overflowed or vanished, so the clamp
    // changes no result and keeps the exponent arithmetic in range.
    double t = std::clamp(std::trunc(power), -4096.0, 4096.0);
    uint64_t bits = std::bit_cast<uint64_t>(value);
    uint32_t biased = (bits >> 52) & 0x7FF;
    uint64_t fraction = bits & fraction_mask;
    uint64_t significand = biased != 0 ? fraction | uint64_t(1) << 52 : fraction;
    int64_t exponent = (biased != 0 ? int64_t(biased) : 1) - 1075;
    value = scale_rounded(std::signbit(value), significand, exponent + static_cast<int64_t>(t),
                          fpu_rounding(context));
}

} // namespace recomp
