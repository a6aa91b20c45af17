/*
 * Runs the push, pop and return helpers directly on the fixture's context and compares ESP, guest
 * memory, return_target and the flags with what the x86 instructions leave.
 */
#include "machine_fixture.h"

namespace recomp {
namespace {

using testing::MachineTest;

using ContractHelpersTest = MachineTest;

TEST_F(ContractHelpersTest, StackHelpersMoveEspByTheOperandSize) {
    ctx().esp = 0x6FF00000;
    // Filled with ones so that a push storing only 16 bits would show as 0xFFFF002B.
    write_u32(ctx(), 0x6FEFFFFC, 0xFFFFFFFF);
    push32(ctx(), ctx().selectors[segment_ds]); // PUSH DS: the selector zero-extended
    EXPECT_EQ(ctx().esp, 0x6FEFFFFCu);
    EXPECT_EQ(read_u32(ctx(), 0x6FEFFFFC), 0x2Bu);
    push16(ctx(), 0xBEEF);
    EXPECT_EQ(ctx().esp, 0x6FEFFFFAu);
    EXPECT_EQ(pop16(ctx()), 0xBEEF);
    EXPECT_EQ(pop32(ctx()), 0x2Bu);
    EXPECT_EQ(ctx().esp, 0x6FF00000u);
}

TEST_F(ContractHelpersTest, ReturnsPopIntoTheReturnTarget) {
    struct Case {
        const char* name;
        void (*leave)(CpuContext&);
        uint32_t esp_raised;
    };
    // RET 8 raises ESP by 4 + 8 = 12, IRET by 12 for EIP, CS and EFLAGS. IRET stays last because
    // the flags are compared once, after the loop.
    Case cases[] = {
        {"ret", [](CpuContext& c) { ret(c); }, 4},
        {"ret 8", [](CpuContext& c) { ret_n(c, 8); }, 12},
        {"iret", [](CpuContext& c) { iret(c); }, 12},
    };
    for (const Case& c : cases) {
        ctx().esp = 0x6FF00000;
        write_u32(ctx(), 0x6FF00000, 0x401234);
        write_u32(ctx(), 0x6FF00004, 0x1B);     // CS, skipped by IRET
        write_u32(ctx(), 0x6FF00008, 0x240CC5); // AC, ID, OF, DF, SF, ZF, PF, CF; IF clear
        c.leave(ctx());
        EXPECT_EQ(ctx().return_target, 0x401234u) << c.name;
        EXPECT_EQ(ctx().esp, 0x6FF00000u + c.esp_raised) << c.name;
    }
    // Bit 1 of EFLAGS always reads as one, hence 0x240CC7 from 0x240CC5.
    EXPECT_EQ(flags_image(ctx()), 0x240CC7u) << "IRET stored EFLAGS as POPF does";
}

} // namespace
} // namespace recomp
