// The x87 services against the processor's own x87, under control word 0x027F with each
// rounding mode.
#include "cpu/x87.h"
#include "guest_fixture.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace recomp::testing {
namespace {

// Checks the emulated x87 services by putting the same operands through inline x87 assembly and
// comparing the answers, mostly bit for bit. The hardware helpers load operands, run the
// instruction and store the result under a chosen control word, while the rounding tests put the
// same word in context.fpu_control. sample_doubles feeds the sweeps over doubles, and tables with
// fixed answers pin down single cases. The rounding number goes into bits 10 and 11 of the word: 0
// is nearest, 1 down, 2 up and 3 toward zero, so control_word(3) is 0x0E7F.
constexpr uint16_t control_word(uint32_t rounding) {
    return static_cast<uint16_t>(0x027F | rounding << 10);
}

// Runs body with the given control word in force and the caller's word restored afterwards.
template <typename Body>
void with_control_word(uint16_t word, Body body) {
    // Calling conventions expect the x87 control word to survive a call, so the old one is kept
    // and put back. The body must return normally and leave the x87 stack as it found it, since
    // nothing here cleans up after it.
    uint16_t saved;
    asm volatile("fnstcw %0" : "=m"(saved));
    asm volatile("fldcw %0" : : "m"(word));
    body();
    asm volatile("fldcw %0" : : "m"(saved));
}

// Widening a double to the x87 format is exact, and the rounded integer fits a double again, so
// FRNDINT is the only step that rounds.
double hardware_frndint(double x, uint16_t cw) {
    double out;
    with_control_word(cw, [&] {
        asm volatile("fldl %1\n\tfrndint\n\tfstpl %0" : "=m"(out) : "m"(x));
    });
    return out;
}

// The suffix picks the store width: s is 16 bits, l is 32 and ll is 64. With the invalid exception
// masked, a NaN or a value out of range stores the most negative integer instead of trapping.
int16_t hardware_fistp16(double x, uint16_t cw) {
    int16_t out;
    with_control_word(cw, [&] { asm volatile("fldl %1\n\tfistps %0" : "=m"(out) : "m"(x)); });
    return out;
}

int32_t hardware_fistp32(double x, uint16_t cw) {
    int32_t out;
    with_control_word(cw, [&] { asm volatile("fldl %1\n\tfistpl %0" : "=m"(out) : "m"(x)); });
    return out;
}

int64_t hardware_fistp64(double x, uint16_t cw) {
    int64_t out;
    with_control_word(cw, [&] { asm volatile("fldl %1\n\tfistpll %0" : "=m"(out) : "m"(x)); });
    return out;
}

// Returns the raw status word, where C0, C1, C2 and C3 are bits 8, 9, 10 and 14. FXAM pops
// nothing, so the operand is dropped by hand once the status is saved.
uint16_t hardware_fxam(double x) {
    uint16_t status;
    with_control_word(control_word(0), [&] {
        asm volatile("fldl %1\n\tfxam\n\tfnstsw %0\n\tfstp %%st(0)" : "=m"(status) : "m"(x));
    });
    return status;
}

struct Remainder {
    double value;
    // C0, C1, C2 and C3 after the last step.
    std::array<uint8_t, 4> condition;
    // Whether the first FPREM already finished the reduction.
    bool one_step;
};

// FPREM reduces a large exponent difference in steps; repeat until C2 clears. A first FPREM of 7
// by 1 sets the quotient bits to 7, so that bits the instruction leaves alone read as 1.
Remainder hardware_fprem(double x, double y) {
    const double seven = 7.0;
    const double one = 1.0;
    double out;
    // The status after the first FPREM on x and y. It is kept apart from the final one because
    // only this one tells whether a single step was enough.
    uint16_t first;
    uint16_t last;
    with_control_word(control_word(0), [&] {
        // FPREM divides ST(0) by ST(1), so each pair is loaded divisor first. Bit 0x400 is C2,
        // which stays set while the reduction is partial; AX ends up with the status of the step
        // that cleared it.
        asm volatile("fldl %5\n\t"
                     "fldl %4\n\t"
                     "fprem\n\t"
                     "fstp %%st(0)\n\t"
                     "fstp %%st(0)\n\t"
                     "fldl %6\n\t"
                     "fldl %3\n\t"
                     "fprem\n\t"
                     "fnstsw %1\n\t"
                     "1:\n\t"
                     "fnstsw %%ax\n\t"
                     "testw $0x400, %%ax\n\t"
                     "jz 2f\n\t"
                     "fprem\n\t"
                     "jmp 1b\n\t"
                     "2:\n\t"
                     "movw %%ax, %2\n\t"
                     "fstpl %0\n\t"
                     "fstp %%st(0)"
                     : "=m"(out), "=m"(first), "=m"(last)
                     : "m"(x), "m"(seven), "m"(one), "m"(y)
                     : "ax", "cc");
    });
    auto bit = [&](int n) { return static_cast<uint8_t>((last >> n) & 1); };
    return {out, {bit(8), bit(9), bit(10), bit(14)}, (first & 0x400) == 0};
}

// FSCALE multiplies x by 2 to the power of t cut toward zero. The x87 exponent range is wider than
// a double's, so 1.5 * 2^-1074 is still exact in the register and is rounded by the store, in the
// mode that cw selects. The last pop removes t.
double hardware_fscale(double x, double t, uint16_t cw) {
    double out;
    with_control_word(cw, [&] {
        asm volatile("fldl %2\n\tfldl %1\n\tfscale\n\tfstpl %0\n\tfstp %%st(0)"
                     : "=m"(out)
                     : "m"(x), "m"(t));
    });
    return out;
}

// The two parts of the 80-bit format: a 64-bit significand whose top bit is the explicit integer
// bit, and a word with the sign in bit 15 above a 15-bit exponent biased by 16383.
struct Extended {
    uint64_t significand;
    uint16_t word;
};

Extended hardware_store_f80(double x) {
    unsigned char bytes[10];
    with_control_word(control_word(0), [&] {
        asm volatile("fldl %1\n\tfstpt %0" : "=m"(bytes) : "m"(x));
    });
    Extended e;
    // The parts are copied one by one because the memory format is 10 bytes without padding, while
    // the struct is padded to its alignment.
    std::memcpy(&e.significand, bytes, 8);
    std::memcpy(&e.word, bytes + 8, 2);
    return e;
}

double hardware_load_f80(Extended e) {
    unsigned char bytes[10];
    std::memcpy(bytes, &e.significand, 8);
    std::memcpy(bytes + 8, &e.word, 2);
    double out;
    with_control_word(control_word(0), [&] {
        // FLDT keeps all 64 significand bits whatever the precision setting, so the only rounding
        // is the store's, to the nearest double.
        asm volatile("fldt %1\n\tfstpl %0" : "=m"(out) : "m"(bytes));
    });
    return out;
}

float hardware_store_f32(double x) {
    float out;
    with_control_word(control_word(0), [&] {
        asm volatile("fldl %1\n\tfstps %0" : "=m"(out) : "m"(x));
    });
    return out;
}

uint64_t bits(double x) {
    return std::bit_cast<uint64_t>(x);
}

// Equal bit for bit, or both NaN.
bool same(double a, double b) {
    // Comparing bits keeps 0.0 apart from -0.0, which == would call equal. The second half lets
    // NaNs differ in sign and payload.
    return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b));
}

// Doubles of every kind: the edges, halves around integers, values near the conversion limits
// and random bit patterns.
std::vector<double> sample_doubles() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {
        0.0,
        -0.0,
        0.5,
        -0.5,
        1.5,
        -1.5,
        2.5,
        -2.5,
        3.5,
        -3.5,
        0.49999999999999994,
        0.3,
        -0.3,
        1.0,
        -1.0,
        0.7,
        -0.7,
        4503599627370495.5,
        4503599627370496.0,
        9007199254740993.0,
        32767.4,
        32767.5,
        32767.6,
        -32768.4,
        -32768.5,
        -32768.6,
        32768.0,
        -32769.0,
        2147483647.4,
        2147483647.5,
        2147483648.0,
        -2147483648.4,
        -2147483648.5,
        -2147483649.0,
        9.2e18,
        -9.2e18,
        9.3e18,
        -9.3e18,
        -9223372036854775808.0,
        -9223372036854777856.0,
        9223372036854775807.0,
        std::bit_cast<double>(uint64_t(0x43DFFFFFFFFFFFFF)),
        -std::bit_cast<double>(uint64_t(0x43DFFFFFFFFFFFFF)),
        9.22e18,
        1e300,
        -1e300,
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        inf,
        -inf,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
    };
    // Each call starts from the same seed, so the tests that ask for samples work on the same
    // list.
    std::mt19937_64 random(42);
    for (int i = 0; i < 4000; ++i) {
        // Random patterns, biased toward magnitudes where rounding matters.
        double x = std::bit_cast<double>(random());
        // An integer of at most a million in size, divided by up to 2^11, often lands exactly on a
        // half: 5 shifted by 1 is 2.5.
        if (i % 2 == 0)
            x = std::ldexp(static_cast<double>(random() % 2000000) - 1000000.0,
                           -static_cast<int>(random() % 12));
        // Replaces whatever was chosen above for each seventh entry. A random 64-bit integer
        // shifted by 0 to 69 can lie anywhere from the edge of the int64 range down to small
        // fractions.
        if (i % 7 == 0)
            x = std::ldexp(static_cast<double>(static_cast<int64_t>(random())),
                           -static_cast<int>(random() % 70));
        values.push_back(x);
    }
    return values;
}

// Bit 51, the top fraction bit, is set in a quiet NaN. Loading a signalling double with FLD makes
// it quiet, so its bits can't come through unchanged and the bitwise tests leave it out.
bool is_signalling_nan(double x) {
    return std::isnan(x) && !(bits(x) & (uint64_t(1) << 51));
}

using X87 = GuestTest;

TEST_F(X87, RoundingAndIntegerStoresMatchTheProcessor) {
    for (uint32_t rounding = 0; rounding < 4; ++rounding) {
        uint16_t cw = control_word(rounding);
        // Sets the emulated rounding mode to the one that the helpers load into the processor; the
        // two must agree for the results to be comparable.
        context.fpu_control = cw;
        for (double x : sample_doubles()) {
            if (is_signalling_nan(x))
                continue;
            double rounded = fpu_round(context, x);
            EXPECT_TRUE(same(rounded, hardware_frndint(x, cw)))
                << "frndint " << x << " rounding " << rounding << " gave " << rounded;
            auto i16 = fpu_to_i16(context, x);
            EXPECT_EQ(i16.value, hardware_fistp16(x, cw))
                << "fistp m16 " << x << " rounding " << rounding;
            // The rounded value must be right even when the integer overflows: in mode 0, 32767.6
            // stores -32768 but rounds to 32768.0.
            EXPECT_TRUE(same(i16.rounded, rounded));
            auto i32 = fpu_to_i32(context, x);
            EXPECT_EQ(i32.value, hardware_fistp32(x, cw))
                << "fistp m32 " << x << " rounding " << rounding;
            EXPECT_EQ(fpu_to_i64(context, x).value, hardware_fistp64(x, cw))
                << "fistp m64 " << x << " rounding " << rounding;
        }
    }
}

TEST_F(X87, KnownRoundingResults) {
    struct Case {
        uint32_t rounding;
        double in;
        double out;
    };
    // Ties go to the even neighbour in mode 0, so 2.5 gives 2 and 3.5 gives 4. In the last case a
    // result that rounds to zero keeps its sign, and same would notice if it didn't.
    const Case cases[] = {
        {0, 2.5, 2.0},   {0, 3.5, 4.0},   {0, -2.5, -2.0}, {1, -2.5, -3.0},
        {3, -2.5, -2.0}, {2, -2.5, -2.0}, {2, 2.1, 3.0},   {0, -0.4, -0.0},
    };
    for (const Case& c : cases) {
        context.fpu_control = control_word(c.rounding);
        EXPECT_TRUE(same(fpu_round(context, c.in), c.out)) << c.in << " rounding " << c.rounding;
    }
    context.fpu_control = control_word(0);
    // The range is judged after rounding. 2147483647.4 rounds to the largest int32 and fits, while
    // 32767.6 below rounds to 32768 and overflows an int16.
    EXPECT_EQ(fpu_to_i32(context, 2147483647.4).value, 2147483647);
    EXPECT_EQ(fpu_to_i32(context, 2147483648.0).value, INT32_MIN);
    EXPECT_EQ(fpu_to_i32(context, std::nan("")).value, INT32_MIN);
    EXPECT_EQ(fpu_to_i16(context, -32768.4).value, -32768);
    EXPECT_EQ(fpu_to_i16(context, 32767.6).value, INT16_MIN);
    EXPECT_EQ(fpu_to_i64(context, 9.3e18).value, INT64_MIN);
    EXPECT_EQ(fpu_to_i64(context, 9.2e18).value, 9200000000000000000);
    EXPECT_EQ(fpu_to_i64(context, 9.2e18 + 1024).value, 9200000000000001024);
    // Doubles just below 2^63 lie 1024 apart, so the largest one is 2^63 - 1024, the integer
    // expected here.
    EXPECT_EQ(fpu_to_i64(context, std::bit_cast<double>(uint64_t(0x43DFFFFFFFFFFFFF))).value,
              0x7FFFFFFFFFFFFC00);
    // 2^63 is the first value too large. INT64_MAX converted to a double becomes this same number,
    // so a range check that compared with it by <= would let this input through.
    EXPECT_EQ(fpu_to_i64(context, 9223372036854775808.0).value, INT64_MIN);
    EXPECT_EQ(fpu_to_i64(context, std::numeric_limits<double>::infinity()).value, INT64_MIN);
}

TEST_F(X87, ExamineMatchesTheProcessor) {
    // Signalling NaNs stay in here, since FXAM puts them in the same class as quiet ones.
    for (double x : sample_doubles()) {
        // The x87 loads a double denormal as a normal extended number.
        if (std::fpclassify(x) == FP_SUBNORMAL)
            continue;
        fpu_push(context, x);
        fpu_examine(context);
        // The pop keeps the stack depth level over thousands of samples. The condition codes are
        // read from the context afterwards, so they must outlast it.
        fpu_pop(context);
        uint16_t status = hardware_fxam(x);
        auto bit = [&](int n) { return static_cast<uint8_t>((status >> n) & 1); };
        EXPECT_EQ(context.fpu_condition[0], bit(8)) << "C0 of " << x;
        EXPECT_EQ(context.fpu_condition[1], bit(9)) << "C1 of " << x;
        EXPECT_EQ(context.fpu_condition[2], bit(10)) << "C2 of " << x;
        EXPECT_EQ(context.fpu_condition[3], bit(14)) << "C3 of " << x;
    }
}

TEST_F(X87, ExamineClassesDoubleDenormals) {
    fpu_push(context, -std::numeric_limits<double>::denorm_min());
    fpu_examine(context);
    // C2 and C3 together stand for a denormal and C1 is the sign. The zero tested next has C3
    // without C2.
    EXPECT_EQ(context.fpu_condition, (std::array<uint8_t, 4>{0, 1, 1, 1}));
    // Writes over the top entry in place, so the second check needs neither a pop nor a push.
    fpu_st(context, 0) = -0.0;
    fpu_examine(context);
    EXPECT_EQ(context.fpu_condition, (std::array<uint8_t, 4>{0, 1, 0, 1}));
}

TEST_F(X87, PartialRemainderMatchesTheProcessor) {
    auto values = sample_doubles();
    std::mt19937 random(5);
    const double divisors[] = {
        2.0, -2.0, 0.1, 3.0, 1e-300, 1e300, 0.0, std::numeric_limits<double>::infinity(), 7.25};
    for (double x : values) {
        // Two rounds draw from the fixed divisors, one takes another sample and one builds the
        // divisor from x. If that last draw is 5, y is about x / 5.5, so the quotient is 5 with
        // about half of y left over.
        for (int k = 0; k < 4; ++k) {
            double y = k < 2   ? divisors[random() % std::size(divisors)]
                       : k < 3 ? values[random() % values.size()]
                               // Quotients of up to a few thousand, so that every bit pattern
                               // of the low three turns up.
                               : x / (static_cast<double>(random() % 4000) + 0.5);
            if (is_signalling_nan(x) || is_signalling_nan(y))
                continue;
            // The divisor is pushed first so that x ends up in ST(0). Afterwards the remainder has
            // taken the place of x and the divisor still lies below it, hence the two pops.
            fpu_push(context, y);
            fpu_push(context, x);
            context.fpu_condition = {1, 1, 1, 1};
            fpu_partial_remainder(context);
            double ours = fpu_pop(context);
            fpu_pop(context);
            Remainder expected = hardware_fprem(x, y);
            // Which NaN wins when both operands are NaNs is not the processor's.
            bool both_nan = std::isnan(x) && std::isnan(y);
            EXPECT_TRUE(both_nan ? std::isnan(ours) : bits(ours) == bits(expected.value))
                << x << " rem " << y << " gave " << ours;
            // The service finishes the whole reduction in one call, so a guest loop that waits for
            // C2 to clear ends after its first pass.
            EXPECT_EQ(context.fpu_condition[2], 0);
            // Past one step the processor's bits are those of its last partial quotient.
            if (expected.one_step) {
                EXPECT_EQ(context.fpu_condition[0], expected.condition[0]) << x << " rem " << y;
                EXPECT_EQ(context.fpu_condition[1], expected.condition[1]) << x << " rem " << y;
                EXPECT_EQ(context.fpu_condition[3], expected.condition[3]) << x << " rem " << y;
            }
        }
    }
}

TEST_F(X87, PartialRemainderSetsTheQuotientBits) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        double y;
        double remainder;
        // C0, C1, C3: bits 2, 0 and 1 of the quotient. Without one, C1 clears and C0 and C3
        // stay as they were (1).
        uint8_t c0, c1, c3;
    };
    // 100 by 7 has the quotient 14, binary 1110: bit 2 gives C0 = 1, bit 0 gives C1 = 0 and bit 1
    // gives C3 = 1. The remainder takes the sign of x, and the sign of y has no effect on it.
    const Case cases[] = {
        {5.0, 3.0, 2.0, 0, 1, 0},          {100.0, 7.0, 2.0, 1, 0, 1},
        {-100.0, 7.0, -2.0, 1, 0, 1},      {100.0, -7.0, 2.0, 1, 0, 1},
        {7.5, 2.0, 1.5, 0, 1, 1},          {-7.5, 2.0, -1.5, 0, 1, 1},
        {2.0, 5.0, 2.0, 0, 0, 0},          {5.0, inf, 5.0, 0, 0, 0},
        {inf, 2.0, NAN, 1, 0, 1},          {2.0, 0.0, NAN, 1, 0, 1},
        {std::nan(""), 2.0, NAN, 1, 0, 1},
    };
    for (const Case& c : cases) {
        fpu_push(context, c.y);
        fpu_push(context, c.x);
        context.fpu_condition = {1, 1, 1, 1};
        fpu_partial_remainder(context);
        double ours = fpu_pop(context);
        fpu_pop(context);
        EXPECT_TRUE(same(ours, c.remainder)) << c.x << " rem " << c.y << " gave " << ours;
        // The array runs from C0 to C3, so the fixed 0 in third place is C2, which must be clear
        // in each case.
        EXPECT_EQ(context.fpu_condition, (std::array<uint8_t, 4>{c.c0, c.c1, 0, c.c3}))
            << c.x << " rem " << c.y;
    }
    // The invalid operations answer the processor's default NaN.
    Remainder expected = hardware_fprem(inf, 2.0);
    // Pins down the processor's own answer first: a quiet NaN with the sign set and the rest of
    // the fraction zero. The bits are compared because same would accept any NaN.
    EXPECT_EQ(bits(expected.value), 0xFFF8000000000000u);
    fpu_push(context, 2.0);
    fpu_push(context, inf);
    fpu_partial_remainder(context);
    EXPECT_EQ(bits(fpu_st(context, 0)), 0xFFF8000000000000u);
}

TEST_F(X87, ScaleMatchesTheProcessorInEveryRoundingMode) {
    const double inf = std::numeric_limits<double>::infinity();
    // The scale is cut toward zero, so 3.0 by 2.7 is 12 and -0.7 by -1.9 is -0.35. A scale of 1e10
    // doesn't fit a 32-bit integer. Zero scaled by inf and inf scaled by -inf are the invalid
    // operations.
    std::vector<std::pair<double, double>> cases = {
        {3.0, 2.7},
        {0.0, 2000.0},
        {std::ldexp(1.0, -1000), 1500.0},
        {1.0, -1074.0},
        {1.5, -1074.0},
        {1.0, -1075.0},
        {1.0, -1076.0},
        {3.0, -1075.0},
        {-1.0, 1024.0},
        {1.0, 1023.9},
        {1.0, 1e10},
        {1.0, -1e10},
        {-3.0, -1e10},
        {5.0, inf},
        {5.0, -inf},
        {0.0, inf},
        {inf, -inf},
        {inf, 3.0},
        {-inf, inf},
        {-0.0, 5.0},
        {1.0, std::nan("")},
        {std::nan(""), 1.0},
        {std::numeric_limits<double>::denorm_min(), 1074.0},
        {std::numeric_limits<double>::denorm_min(), -1.0},
        {std::numeric_limits<double>::max(), 1.0},
        {std::numeric_limits<double>::max(), -1.0},
        {-0.7, -1.9},
    };
    std::mt19937_64 random(11);
    auto values = sample_doubles();
    for (int i = 0; i < 3000; ++i) {
        double x = values[random() % values.size()];
        // Whole parts run from -2200 to 2199. That is enough to take even the smallest double to
        // overflow, since 2^-1074 and 2^1024 are 2098 powers of two apart.
        double t = static_cast<double>(static_cast<int>(random() % 4400) - 2200) +
                   static_cast<double>(random() % 100) / 100.0;
        cases.push_back({x, t});
    }
    // The mode shows at the bottom of the range: 1.5 * 2^-1074 becomes 2^-1074 when rounded down
    // or toward zero, and 2^-1073 when rounded up or to nearest, where the tie goes to even.
    for (uint32_t rounding = 0; rounding < 4; ++rounding) {
        uint16_t cw = control_word(rounding);
        context.fpu_control = cw;
        for (auto [x, t] : cases) {
            if (is_signalling_nan(x) || is_signalling_nan(t))
                continue;
            fpu_push(context, t);
            fpu_push(context, x);
            fpu_scale(context);
            double ours = fpu_pop(context);
            EXPECT_TRUE(same(fpu_pop(context), t)) << "ST(1) changed";
            double expected = hardware_fscale(x, t, cw);
            // A NaN operand comes back as it is; an invalid operation answers the default NaN,
            // whose bits count.
            bool nan_operand = std::isnan(x) || std::isnan(t);
            EXPECT_TRUE(nan_operand ? same(ours, expected) : bits(ours) == bits(expected))
                << x << " scaled by " << t << " rounding " << rounding << " gave " << ours;
        }
    }
}

TEST_F(X87, ExtendedStoresMatchTheProcessor) {
    host.planar = false;
    for (double x : sample_doubles()) {
        if (is_signalling_nan(x))
            continue;
        // The significand goes to 0x300000 and the sign and exponent word to 0x300008. Double
        // denormals become normal numbers here, because the 15-bit exponent reaches much lower.
        fpu_write_f80(context, 0x300000, x);
        Extended expected = hardware_store_f80(x);
        EXPECT_EQ(read_u64(context, 0x300000), expected.significand) << x;
        EXPECT_EQ(read_u16(context, 0x300008), expected.word) << x;
        // Every double comes back exactly.
        EXPECT_EQ(bits(fpu_read_f80(context, 0x300000)), bits(x)) << x;
    }
}

TEST_F(X87, ExtendedLoadsMatchTheProcessor) {
    host.planar = false;
    // A double keeps 53 of the 64 significand bits, so the low 11 decide the rounding and 0x400 is
    // the halfway point. With word 0x3FFF, the ending 400 goes down to even, C00 goes up to even
    // and 401 goes up. With 0x43FE, the largest double exponent, the ending F800 is exactly the
    // largest double and FC00 rounds to infinity.
    std::vector<Extended> inputs = {
        {0x8000000000000000, 0x3FFF},
        {0x8000000000000000, 0x7FFF},
        {0xC000000000000000, 0x7FFF},
        {0x8000000000000001, 0xFFFF},
        {0xFFFFFFFFFFFFFFFF, 0x43FE},
        {0xFFFFFFFFFFFFF800, 0x43FE},
        {0xFFFFFFFFFFFFFC00, 0x43FE},
        {0x8000000000000000, 0x3C01},
        {0x8000000000000000, 0x3C00},
        {0xFFFFFFFFFFFFFFFF, 0x3C00},
        {0x8000000000000000, 0x3BCC},
        {0x8000000000000000, 0x3BCB},
        {0xC000000000000000, 0x3BCB},
        {0x8000000000000001, 0x3BCB},
        {0, 0},
        {0, 0x8000},
        {0x0000000000000001, 0},
        {0x8000000000000000, 0x0001},
        {0x8000000000000400, 0x3FFF},
        {0x8000000000000C00, 0x3FFF},
        {0x8000000000000401, 0x3FFF},
        {0x8000000000000000, 0x43FF},
    };
    std::mt19937_64 random(3);
    for (int i = 0; i < 20000; ++i) {
        // A third of the exponents span the whole range. The rest lie from 0x3BB0 to 0x44AF,
        // slightly wider than a double's span, so rounding to denormals, zero and infinity gets
        // many tries.
        uint16_t exponent =
            static_cast<uint16_t>(i % 3 == 0 ? random() % 0x8000 : 0x3BB0 + random() % 0x900);
        // The shift binds tighter than the or, so this sets the explicit integer bit that a normal
        // number needs.
        uint64_t significand = random() | uint64_t(1) << 63;
        // Clears up to 63 low bits, which makes exact values and exact ties common. The top bit
        // always survives the mask.
        if (i % 5 == 0)
            significand &= ~uint64_t(0) << (random() % 64);
        inputs.push_back({significand, static_cast<uint16_t>(exponent | (random() & 0x8000))});
    }
    for (const Extended& e : inputs) {
        uint32_t exponent = e.word & 0x7FFF;
        // Encodings the x87 itself refuses (unnormals, pseudo-infinities and pseudo-NaNs) are
        // left out; zero significands with other exponents read as zero by design.
        bool integer_bit = (e.significand >> 63) != 0;
        // Exponent 0 may lack the integer bit, because zeros and extended denormals are valid that
        // way.
        if (exponent != 0 && !integer_bit)
            continue;
        write_u64(context, 0x300000, e.significand);
        write_u16(context, 0x300008, e.word);
        double ours = fpu_read_f80(context, 0x300000);
        double expected = hardware_load_f80(e);
        EXPECT_EQ(bits(ours), bits(expected)) << std::hex << e.significand << " " << e.word
                                              << " gave " << ours << " not " << expected;
    }
}

TEST_F(X87, ExtendedFormatKnownValues) {
    host.planar = false;
    fpu_write_f80(context, 0x300000, 1.0);
    EXPECT_EQ(read_u64(context, 0x300000), 0x8000000000000000u);
    EXPECT_EQ(read_u16(context, 0x300008), 0x3FFF);
    fpu_write_f80(context, 0x300000, std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(read_u64(context, 0x300000), 0x8000000000000000u);
    // The smallest double is 2^-1074, so its biased exponent is 16383 - 1074 = 15309 and its
    // single set bit moves to the top of the significand.
    EXPECT_EQ(read_u16(context, 0x300008), 15309);
    // Unnormal encodings: a zero significand reads as zero whatever the exponent.
    write_u64(context, 0x300000, 0);
    // Bit 15 of 0xC123 is the sign, which the zero must keep; the exponent 0x4123 has no effect.
    write_u16(context, 0x300008, 0xC123);
    EXPECT_TRUE(same(fpu_read_f80(context, 0x300000), -0.0));
    // A pseudo-infinity reads as infinity.
    write_u64(context, 0x300000, 0);
    write_u16(context, 0x300008, 0x7FFF);
    EXPECT_EQ(fpu_read_f80(context, 0x300000), std::numeric_limits<double>::infinity());
}

TEST_F(X87, SingleAndDoubleMemoryFormats) {
    host.planar = false;
    for (double x : sample_doubles()) {
        if (is_signalling_nan(x))
            continue;
        fpu_write_f32(context, 0x300000, x);
        float expected = hardware_store_f32(x);
        EXPECT_EQ(read_u32(context, 0x300000), std::bit_cast<uint32_t>(expected)) << x;
        // A float widens to a double exactly, so the load gives back the stored float and not x:
        // after storing 0.3 it returns the float nearest to 0.3.
        EXPECT_TRUE(same(fpu_read_f32(context, 0x300000), static_cast<double>(expected)));
        fpu_write_f64(context, 0x300010, x);
        // The 64-bit store must not round or alter anything, so even the payload of a quiet NaN
        // has to match.
        EXPECT_EQ(read_u64(context, 0x300010), bits(x));
        EXPECT_EQ(bits(fpu_read_f64(context, 0x300010)), bits(x));
    }
    // The 32-bit store rounds to nearest whatever the control word says.
    context.fpu_control = control_word(3);
    // This value lies three quarters of the way from 1.0 to the next float. Nearest gives
    // 0x3F800001, while the mode 3 set just above would cut it to 0x3F800000.
    fpu_write_f32(context, 0x300000, 1.0 + std::ldexp(1.0, -23) * 0.75);
    EXPECT_EQ(read_u32(context, 0x300000), 0x3F800001u);
}

TEST_F(X87, MemoryOperandsInTheWindowGoByteByByte) {
    host.planar = true;
    fpu_write_f80(context, 0xA0000, 1.0);
    ASSERT_EQ(vga_accesses().size(), 10u);
    // 1.0 is the significand 0x8000000000000000 with the word 0x3FFF. Bytes go out from the low
    // address up, so entry 7 is the top of the significand and entries 8 and 9 are the two halves
    // of the word.
    EXPECT_EQ(vga_accesses()[7], (VgaAccess{true, 0xA0007, 0x80}));
    EXPECT_EQ(vga_accesses()[8], (VgaAccess{true, 0xA0008, 0xFF}));
    EXPECT_EQ(vga_accesses()[9], (VgaAccess{true, 0xA0009, 0x3F}));
    vga_accesses().clear();
    // The operand starts four bytes before 0xB0000 and must go through the hooks whole, up to
    // 0xB0003, without a split. Its value is dropped because only the recorded reads matter.
    fpu_read_f64(context, 0xAFFFC);
    EXPECT_EQ(vga_accesses().size(), 8u);
    EXPECT_EQ(vga_accesses().back().address, 0xB0003u);
}

} // namespace
} // namespace recomp::testing
