// DIV and IDIV against the processor's own instructions, on inputs that don't trap.
#include "cpu/instructions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace recomp {
namespace {

// The two registers that the divisions read and write, as the caller sees them before and after.
struct Registers {
    uint32_t eax;
    uint32_t edx;
};

// Divides EDX:EAX, leaving the quotient in EAX and the remainder in EDX. Callers must rule out
// trapping inputs first with the traps functions, since a divide error here would end the test
// process.
Registers hardware_div32(Registers r, uint32_t divisor) {
    asm("divl %[d]" : "+a"(r.eax), "+d"(r.edx) : [d] "r"(divisor) : "cc");
    return r;
}
// Divides DX:AX and writes only AX and DX. The upper halves pass through unchanged, and
// expect_same compares them too.
Registers hardware_div16(Registers r, uint16_t divisor) {
    asm("divw %[d]" : "+a"(r.eax), "+d"(r.edx) : [d] "r"(divisor) : "cc");
    return r;
}
Registers hardware_div8(Registers r, uint8_t divisor) {
    asm("divb %[d]" : "+a"(r.eax) : [d] "q"(divisor) : "cc");
    return r;
}
// The signed forms round the quotient toward zero and give the remainder the sign of the dividend:
// -7 / 2 is -3, remainder -1.
Registers hardware_idiv32(Registers r, int32_t divisor) {
    asm("idivl %[d]" : "+a"(r.eax), "+d"(r.edx) : [d] "r"(divisor) : "cc");
    return r;
}
Registers hardware_idiv16(Registers r, int16_t divisor) {
    asm("idivw %[d]" : "+a"(r.eax), "+d"(r.edx) : [d] "r"(divisor) : "cc");
    return r;
}
Registers hardware_idiv8(Registers r, int8_t divisor) {
    asm("idivb %[d]" : "+a"(r.eax) : [d] "q"(divisor) : "cc");
    return r;
}

// Whether the processor would raise its divide error: a zero divisor or a quotient that doesn't
// fit the destination.
bool traps_unsigned(uint64_t dividend, uint64_t divisor, int bits) {
    // The division binds first, then the shift, then the comparison. For 8 bits, 0x100 / 1 leaves
    // 1 after the shift and counts as a trap, while 0xFF / 1 leaves 0. The zero test must stay in
    // front, or this line would itself divide by zero.
    return divisor == 0 || dividend / divisor >> bits != 0;
}

bool traps_signed(int64_t dividend, int64_t divisor, int bits) {
    if (divisor == 0)
        return true;
    // 128 bits are needed because the edge inputs include -2^63 divided by -1, whose quotient 2^63
    // doesn't fit int64_t.
    __int128 quotient = static_cast<__int128>(dividend) / divisor;
    // For 8 bits the accepted range is -128 to 127.
    __int128 lowest = -(static_cast<__int128>(1) << (bits - 1));
    __int128 highest = (static_cast<__int128>(1) << (bits - 1)) - 1;
    return quotient < lowest || quotient > highest;
}

// Raw register bits. The narrower and the signed divisions reuse them by truncating or
// reinterpreting the same values.
struct Input {
    uint32_t eax;
    uint32_t edx;
    uint32_t divisor;
};

// Random inputs of every magnitude, and the boundaries of each width.
std::vector<Input> inputs() {
    std::vector<Input> result;
    const uint32_t edges[] = {0,          1,          2,          3,          0x7F,
                              0x80,       0xFF,       0x100,      0x7FFF,     0x8000,
                              0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000, 0x80000001,
                              0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFF80, 0xFFFF8000, 0x12345678};
    // 20 edge values in three places give 8000 combinations, including zero divisors, which the
    // traps functions filter out later.
    for (uint32_t eax : edges)
        for (uint32_t edx : edges)
            for (uint32_t divisor : edges)
                result.push_back({eax, edx, divisor});
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937_64 random(1234);
    for (int i = 0; i < 20000; ++i) {
        // A shift of 0 to 31 spreads the divisors over all magnitudes; unshifted values would
        // nearly all be large.
        int shift = static_cast<int>(random() % 32);
        uint32_t divisor = static_cast<uint32_t>(random()) >> shift;
        uint32_t eax = static_cast<uint32_t>(random());
        uint32_t edx = static_cast<uint32_t>(random()) >> (random() % 33 == 32 ? 0 : random() % 32);
        // With the high half below the divisor, an unsigned quotient fits 32 bits. For edx 7 and
        // divisor 5, edx becomes 2. Without this, many random inputs would trap and be skipped.
        if (random() & 1)
            edx = divisor ? edx % divisor : edx;
        if (random() % 4 == 0)
            edx = (eax & 0x80000000) ? 0xFFFFFFFF : 0; // a sign-extended dividend
        result.push_back({eax, edx, divisor});
    }
    return result;
}

void expect_same(const CpuContext& context, Registers expected, const Input& in, const char* what) {
    EXPECT_EQ(context.eax, expected.eax)
        << what << std::hex << " eax " << in.eax << " edx " << in.edx << " divisor " << in.divisor;
    EXPECT_EQ(context.edx, expected.edx)
        << what << std::hex << " eax " << in.eax << " edx " << in.edx << " divisor " << in.divisor;
}

TEST(Division, MatchesTheProcessorAtEveryWidth) {
    // Counts only the unsigned 32-bit comparisons, so that the test can't pass by skipping nearly
    // all of them.
    int compared = 0;
    for (const Input& in : inputs()) {
        Registers start{in.eax, in.edx};
        // Each division gets a fresh context with the same start values as the hardware run. The
        // third argument is spelled out because a function passed as a parameter loses its default
        // arguments.
        auto run = [&](auto service, auto divisor) {
            CpuContext context;
            context.eax = in.eax;
            context.edx = in.edx;
            service(context, divisor, std::nullopt);
            return context;
        };

        uint64_t wide = uint64_t(in.edx) << 32 | in.eax;
        if (!traps_unsigned(wide, in.divisor, 32)) {
            expect_same(run(div_u32, in.divisor), hardware_div32(start, in.divisor), in, "div32");
            ++compared;
        }
        // The 16-bit dividend is DX above AX: edx 0x56 and eax 0x1234 give 0x561234.
        uint32_t dx_ax = (in.edx & 0xFFFF) << 16 | (in.eax & 0xFFFF);
        uint16_t d16 = static_cast<uint16_t>(in.divisor);
        if (!traps_unsigned(dx_ax, d16, 16))
            expect_same(run(div_u16, d16), hardware_div16(start, d16), in, "div16");
        uint8_t d8 = static_cast<uint8_t>(in.divisor);
        if (!traps_unsigned(in.eax & 0xFFFF, d8, 8))
            expect_same(run(div_u8, d8), hardware_div8(start, d8), in, "div8");

        auto signed_wide = static_cast<int64_t>(wide);
        auto s32 = static_cast<int32_t>(in.divisor);
        if (!traps_signed(signed_wide, s32, 32))
            expect_same(run(idiv_i32, s32), hardware_idiv32(start, s32), in, "idiv32");
        auto s16 = static_cast<int16_t>(in.divisor);
        // The cast to int32_t has to come before the widening to 64 bits, so that 0xFFFFFFF9
        // counts as -7 and not as 4294967289. The 8-bit case below does the same with int16_t.
        if (!traps_signed(static_cast<int32_t>(dx_ax), s16, 16))
            expect_same(run(idiv_i16, s16), hardware_idiv16(start, s16), in, "idiv16");
        auto s8 = static_cast<int8_t>(in.divisor);
        if (!traps_signed(static_cast<int16_t>(in.eax & 0xFFFF), s8, 8))
            expect_same(run(idiv_i8, s8), hardware_idiv8(start, s8), in, "idiv8");
    }
    EXPECT_GT(compared, 1000) << "the inputs hardly exercise the 32-bit division";
}

TEST(Division, KnownResults) {
    struct Case {
        void (*run)(CpuContext&);
        uint32_t eax, edx;
        uint32_t expected_eax, expected_edx;
    };
    // The 8-bit rows show AX as remainder above quotient: 0x105 / 2 is 0x82, remainder 1, hence
    // 0x0182, and -7 / 2 is -3, remainder -1, hence 0xFFFD. In the 16-bit rows the upper halves of
    // both registers must survive.
    const Case cases[] = {
        {[](CpuContext& c) { div_u32(c, 2); }, 0x00000005, 0x00000001, 0x80000002, 1},
        // A quotient above 0xFF spills into AH; bits 16 to 31 stay.
        {[](CpuContext& c) { div_u8(c, 2); }, 0xABCD0105, 0x77, 0xABCD0182, 0x77},
        {[](CpuContext& c) { idiv_i8(c, 2); }, 0x1234FFF9, 0x77, 0x1234FFFD, 0x77},
        // Not the overflow case: the dividend is 2^31 in 64 bits, the quotient keeps its low bits.
        {[](CpuContext& c) { idiv_i32(c, -1); }, 0x80000000, 0xFFFFFFFF, 0x80000000, 0},
        {[](CpuContext& c) { div_u16(c, 0x100); }, 0xAAAA1234, 0xBBBB0056, 0xAAAA5612, 0xBBBB0034},
        {[](CpuContext& c) { idiv_i16(c, -2); }, 0x1111FFF9, 0x2222FFFF, 0x11110003, 0x2222FFFF},
    };
    for (const Case& c : cases) {
        CpuContext context;
        context.eax = c.eax;
        context.edx = c.edx;
        c.run(context);
        EXPECT_EQ(context.eax, c.expected_eax) << std::hex << c.eax;
        EXPECT_EQ(context.edx, c.expected_edx) << std::hex << c.eax;
    }
}

TEST(Division, DivisionsDoNotTouchTheFlags) {
    CpuContext context;
    context.cf = context.zf = context.sf = context.of = 1;
    context.parity_byte = 0x55;
    // EDX is 0 in a new context, so the first division is 100 / 7 and leaves 14 in EAX, which the
    // second then divides by 3. Neither one stops the game.
    context.eax = 100;
    div_u32(context, 7);
    idiv_i8(context, 3);
    EXPECT_EQ(context.cf + context.zf + context.sf + context.of, 4);
    EXPECT_EQ(context.parity_byte, 0x55);
}

using DivisionDeath = ::testing::Test;

TEST(DivisionDeath, ZeroDivisorsStopTheGame) {
    // Sets a return target that the message falls back on when a division is given no address of
    // its own. The calls with 0x401234 and 0x10 show that a given address wins.
    auto with_return_target = [](void (*run)(CpuContext&)) {
        CpuContext context;
        context.return_target = 0x4055AA;
        run(context);
    };
    EXPECT_DEATH(with_return_target([](CpuContext& c) { div_u32(c, 0, 0x401234); }),
                 "division by zero at 0x401234");
    EXPECT_DEATH(with_return_target([](CpuContext& c) { div_u16(c, 0); }),
                 "division by zero at 0x4055aa");
    EXPECT_DEATH(with_return_target([](CpuContext& c) { div_u8(c, 0); }),
                 "division by zero at 0x4055aa");
    EXPECT_DEATH(with_return_target([](CpuContext& c) { idiv_i32(c, 0); }),
                 "division by zero at 0x4055aa");
    EXPECT_DEATH(with_return_target([](CpuContext& c) { idiv_i16(c, 0, 0x10); }),
                 "division by zero at 0x10");
    EXPECT_DEATH(with_return_target([](CpuContext& c) { idiv_i8(c, 0); }),
                 "division by zero at 0x4055aa");
}

TEST(DivisionDeath, TheSignedOverflowsStopTheGame) {
    auto run = [](uint32_t eax, uint32_t edx, void (*divide)(CpuContext&)) {
        CpuContext context;
        context.eax = eax;
        context.edx = edx;
        context.return_target = 0x4055AA;
        divide(context);
    };
    // -2^63 / -1, the smallest 64-bit dividend, gives 2^63, far beyond a 32-bit quotient.
    EXPECT_DEATH(run(0, 0x80000000, [](CpuContext& c) { idiv_i32(c, -1, 0x402000); }),
                 "division overflow at 0x402000");
    // DX:AX is 0x80000000, so -2^31 / -1 gives 2^31, where 16 bits end at 32767.
    EXPECT_DEATH(run(0, 0x8000, [](CpuContext& c) { idiv_i16(c, -1); }),
                 "division overflow at 0x4055aa");
    // AX is -32768, and the quotient 32768 is above the 127 that AL can hold.
    EXPECT_DEATH(run(0x8000, 0, [](CpuContext& c) { idiv_i8(c, -1); }),
                 "division overflow at 0x4055aa");
}

} // namespace
} // namespace recomp
