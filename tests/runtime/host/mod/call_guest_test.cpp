/*
 * Checks how the runtime enters guest code. call_guest puts the arguments and a zero return
 * address on the guest stack, runs the callee and hands back its EAX. The callees registered in
 * SetUp append the stack they see to the shared entries list, which the tests compare along with
 * the context left after the call. init_module is checked through the same list, since a module's
 * entry point also takes three arguments.
 */
#include "machine_fixture.h"

#include "host/mod/call_guest.h"

#include <vector>

namespace recomp {
namespace {

using testing::captured_stdout;
using testing::MachineTest;

// What the callee saw on entry.
struct Entry {
    uint32_t esp;
    std::vector<uint32_t> stack; // the four words from ESP up
};
std::vector<Entry> entries;

// A stdcall callee of three arguments that changes every general register.
void f_three_arguments(CpuContext& ctx) {
    entries.push_back({ctx.esp,
                       {read_u32(ctx, ctx.esp), read_u32(ctx, ctx.esp + 4),
                        read_u32(ctx, ctx.esp + 8), read_u32(ctx, ctx.esp + 12)}});
    ctx.eax = 0xA0;
    ctx.ebx = ctx.ecx = ctx.edx = ctx.esi = ctx.edi = ctx.ebp = 0xC0FFEE;
    ret_n(ctx, 12);
}

void f_no_arguments(CpuContext& ctx) {
    entries.push_back({ctx.esp, {read_u32(ctx, ctx.esp)}});
    ret(ctx);
}

class CallGuestTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        entries.clear();
        add(0x405000, f_three_arguments);
        add(0x405100, f_no_arguments);
        ctx().esp = 0x6FFFF000;
    }
};

// Three arguments and the return address take 16 bytes, so ESP is 0x6FFFEFF0 on entry, and the
// callee's RET 12 pops all 16 again. EBX, EBP, ESI and EDI come back although the callee overwrote
// them.
TEST_F(CallGuestTest, PushesArgumentsFirstLowestAndReturnAddressZero) {
    ctx().ebx = 1, ctx().ebp = 2, ctx().esi = 3, ctx().edi = 4, ctx().ecx = 5;
    EXPECT_EQ(call_guest(ctx(), 0x405000, {5, 6, 7}), 0xA0u);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].esp, 0x6FFFEFF0u);
    EXPECT_EQ(entries[0].stack, (std::vector<uint32_t>{0, 5, 6, 7}));
    EXPECT_EQ(ctx().esp, 0x6FFFF000u);
    EXPECT_EQ(ctx().return_target, 0u);
    EXPECT_EQ(ctx().ebx, 1u);
    EXPECT_EQ(ctx().ebp, 2u);
    EXPECT_EQ(ctx().esi, 3u);
    EXPECT_EQ(ctx().edi, 4u);
    EXPECT_EQ(ctx().ecx, 0xC0FFEEu) << "ECX is the callee's to change";
    EXPECT_EQ(ctx().edx, 0xC0FFEEu);

    call_guest(ctx(), 0x405100, {});
    EXPECT_EQ(entries[1].esp, 0x6FFFEFFCu);
    EXPECT_EQ(entries[1].stack, (std::vector<uint32_t>{0}));
    EXPECT_EQ(ctx().esp, 0x6FFFF000u);
}

// The callee pops its return address but names another target; call_guest still answers with EAX
// and only prints the mismatch.
TEST_F(CallGuestTest, CalleeThatGoesBackElsewhereIsReported) {
    add(0x405200, [](CpuContext& ctx) {
        ctx.esp += 4;
        ctx.return_target = 0x401FFF;
        ctx.eax = 3;
    });
    uint32_t result = 0;
    std::string out = captured_stdout([&] { result = call_guest(ctx(), 0x405200, {}); });
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(out, "0x405200, called by the runtime, went back to 0x401fff instead\n");
}

TEST_F(CallGuestTest, ModuleEntryPointRunsOnceAsProcessAttach) {
    host->modules.resize(2);
    host->modules[0].base = 0x10000000;
    host->modules[0].entry_point = 0x405000;
    // Without an entry point nothing is called, yet the module still ends up marked initialised.
    host->modules[1].entry_point = 0;
    init_module(ctx(), 0);
    init_module(ctx(), 0);
    init_module(ctx(), 1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].stack, (std::vector<uint32_t>{0, 0x10000000, 1, 0}));
    EXPECT_EQ(ctx().esp, 0x6FFFF000u);
    EXPECT_TRUE(host->modules[0].initialised);
    EXPECT_TRUE(host->modules[1].initialised);
}

} // namespace
} // namespace recomp
