/*
 * Checks the processor state that a new CpuContext holds and the helpers that turn it into packed
 * processor forms and back. The context keeps the common flags in separate fields, parity as a
 * byte whose bits are counted, and AC and ID together in eflags_extra; store_eflags splits an
 * image into these and flags_image joins them again. Other tests cover the FPU status word and
 * register stack, partial register writes and the trace setting. Contexts are local to a test or
 * to a single case, so no state passes between tests.
 */
#include "cpu/context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace recomp {
namespace {

TEST(CpuContext, StartsWithTheGameStartsValues) {
    CpuContext context;
    EXPECT_TRUE(context.imports.empty());
    EXPECT_FALSE(context.trace_filter);
    EXPECT_FALSE(context.error_hook);
    EXPECT_TRUE(context.functions.empty());
    EXPECT_EQ(context.host, nullptr);
    EXPECT_EQ(context.esp, 0x6FFFFF00u);
    for (uint32_t reg : {context.eax, context.ecx, context.edx, context.ebx, context.ebp,
                         context.esi, context.edi, context.return_target})
        EXPECT_EQ(reg, 0u);
    for (uint16_t selector : context.selectors)
        EXPECT_EQ(selector, 0x2B);
    for (uint32_t base : context.segment_bases)
        EXPECT_EQ(base, 0u);
    EXPECT_EQ(context.tib_base, 0x7FFD0000u);
    EXPECT_EQ(context.fpu_control, 0x027F);
    EXPECT_EQ(context.fpu_top, 0u);
    // One set bit is an odd count, so parity starts clear. A parity_byte of 0 would mean PF set.
    EXPECT_EQ(context.parity_byte, 1);
    EXPECT_FALSE(context.trace);
    EXPECT_FALSE(context.entry_hook);
    // 0x202 is IF (0x200) and bit 1, which reads as 1 whatever was stored.
    EXPECT_EQ(flags_image(context), 0x202u);
    EXPECT_EQ(fpu_status_word(context), 0);
}

TEST(CpuContext, EflagsStoreKeepsOnlyTheFlagsTheContextHolds) {
    struct Case {
        uint32_t stored;
        uint32_t image;
    };
    // The full image 0x240EC7 adds up from 0x7 (CF, bit 1, PF), 0xC0 (ZF, SF), 0xE00 (IF, DF, OF)
    // and 0x240000 (AC, ID).
    const Case cases[] = {
        // CF, bit 1, PF, ZF, SF, IF, DF, OF, AC and ID survive; AF, TF, IOPL, NT, RF, VM,
        // VIF and VIP are dropped.
        {0x3FFFFF, 0x240EC7},
        {0, 0x2},
        {0x10, 0x2},                    // AF alone
        {0x100 | 0x3000 | 0x4000, 0x2}, // TF, IOPL, NT
        {0x40000, 0x40002},             // AC
        {0x200000, 0x200002},           // ID
        {0x200, 0x202},
        {0x4, 0x6}, // PF
        {0xFFFFFFFF, 0x240EC7},
        {0x801, 0x803}, // OF and CF
    };
    for (const Case& c : cases) {
        CpuContext context;
        store_eflags(context, c.stored);
        EXPECT_EQ(flags_image(context), c.image) << std::hex << c.stored;
    }
}

TEST(CpuContext, EflagsStoreSetsEachFlagByte) {
    CpuContext context;
    store_eflags(context, 0x240EC7);
    EXPECT_EQ(context.cf, 1);
    EXPECT_EQ(context.zf, 1);
    EXPECT_EQ(context.sf, 1);
    EXPECT_EQ(context.df, 1);
    EXPECT_EQ(context.of, 1);
    // This field is the inverse of IF: a stored IF of 1 leaves it at 0.
    EXPECT_EQ(context.interrupts_off, 0);
    // PF can't be kept as it is, so the store picks a byte with the right parity: 0 for PF set and
    // 1 for PF clear.
    EXPECT_EQ(context.parity_byte, 0);
    EXPECT_EQ(parity_flag(context), 1);
    EXPECT_EQ(context.eflags_extra, 0x240000u);

    // Storing into the same context shows that a store also clears what the previous one had set.
    store_eflags(context, 0);
    EXPECT_EQ(context.interrupts_off, 1);
    EXPECT_EQ(context.parity_byte, 1);
    EXPECT_EQ(parity_flag(context), 0);
    EXPECT_EQ(context.eflags_extra, 0u);
}

TEST(CpuContext, ParityFlagCountsTheLowByteOnly) {
    struct Case {
        uint8_t parity_byte;
        uint8_t pf;
    };
    // PF is 1 for an even number of set bits: 3 has two and gives 1, 0x7F has seven and gives 0.
    const Case cases[] = {{0, 1}, {1, 0}, {3, 1}, {0x80, 0}, {0xFF, 1}, {0x7F, 0}};
    for (const Case& c : cases) {
        CpuContext context;
        context.parity_byte = c.parity_byte;
        EXPECT_EQ(parity_flag(context), c.pf) << int(c.parity_byte);
    }
}

TEST(CpuContext, SahfStoresCarryParityZeroAndSignOnly) {
    CpuContext context;
    // These three lie outside AH, so they must come through both stores. With interrupts off,
    // 0x200 is missing from the images below.
    context.of = 1;
    context.df = 1;
    context.interrupts_off = 1;
    // 0xFF offers AF as well, yet 0x10 doesn't appear in the image.
    store_ah_flags(context, 0xFF);
    EXPECT_EQ(flags_image(context), 0x1 | 0x2 | 0x4 | 0x40 | 0x80 | 0x400 | 0x800u);
    store_ah_flags(context, 0);
    EXPECT_EQ(flags_image(context), 0x2 | 0x400 | 0x800u);
    EXPECT_EQ(flags_low_byte(context), 0x2);
}

TEST(CpuContext, StatusWordHoldsConditionCodesAndTop) {
    CpuContext context;
    context.fpu_condition = {1, 0, 0, 0};
    EXPECT_EQ(fpu_status_word(context), 0x0100);
    context.fpu_condition = {0, 1, 0, 0};
    EXPECT_EQ(fpu_status_word(context), 0x0200);
    context.fpu_condition = {0, 0, 1, 0};
    EXPECT_EQ(fpu_status_word(context), 0x0400);
    context.fpu_condition = {0, 0, 0, 1};
    EXPECT_EQ(fpu_status_word(context), 0x4000);
    // The four condition bits make 0x4700, and a top of 7 shifted left by 11 makes 0x3800;
    // together they are 0x7F00.
    context.fpu_condition = {1, 1, 1, 1};
    context.fpu_top = 7;
    EXPECT_EQ(fpu_status_word(context), 0x7F00);
}

TEST(CpuContext, RegisterStackWrapsAndKeepsOldValues) {
    CpuContext context;
    fpu_push(context, 1.0);
    // A push moves top down before it stores, and 0 wraps to 7. The second push therefore lands in
    // slot 6, which the last check reads directly.
    EXPECT_EQ(context.fpu_top, 7u);
    fpu_push(context, 2.0);
    EXPECT_EQ(fpu_st(context, 0), 2.0);
    EXPECT_EQ(fpu_st(context, 1), 1.0);
    EXPECT_EQ(fpu_pop(context), 2.0);
    EXPECT_EQ(fpu_pop(context), 1.0);
    EXPECT_EQ(context.fpu_top, 0u);
    // No tags: the popped register still holds its value.
    EXPECT_EQ(context.fpu_stack[6], 2.0);
}

TEST(CpuContext, PartialRegisterWritesKeepTheOtherBits) {
    uint32_t eax = 0x12345678;
    set_low_word(eax, 0xBEEF);
    EXPECT_EQ(eax, 0x1234BEEFu);
    set_low_byte(eax, 0x01);
    EXPECT_EQ(eax, 0x1234BE01u);
    // The high byte is bits 8 to 15, as AH is in EAX, so the 0xBE left by the word write is what
    // gets replaced.
    set_high_byte(eax, 0x02);
    EXPECT_EQ(eax, 0x12340201u);
    EXPECT_EQ(low_byte(eax), 0x01);
    EXPECT_EQ(high_byte(eax), 0x02);
    EXPECT_EQ(low_word(eax), 0x0201);
}

TEST(CpuContext, TraceSettingFollowsTheVariable) {
    struct Case {
        std::optional<std::string> value;
        bool trace;
        std::optional<std::string> filter;
    };
    // Just the exact text "1" means tracing without a filter; "11" is a filter like any other
    // name. The bytes 0xFF 0xFE are not valid UTF-8: they turn tracing on but must not become the
    // filter.
    const Case cases[] = {
        {std::nullopt, false, std::nullopt},
        {"", true, ""},
        {"1", true, std::nullopt},
        {"kernel32", true, "kernel32"},
        {"11", true, "11"},
        {std::string("\xff\xfe"), true, std::nullopt},
    };
    for (const Case& c : cases) {
        CpuContext context;
        // A filter set beforehand shows that the call also clears it where none is expected.
        context.trace_filter = "left over";
        apply_trace_setting(context, c.value);
        EXPECT_EQ(context.trace, c.trace) << c.value.value_or("(unset)");
        EXPECT_EQ(context.trace_filter, c.filter) << c.value.value_or("(unset)");
    }
}

} // namespace
} // namespace recomp
