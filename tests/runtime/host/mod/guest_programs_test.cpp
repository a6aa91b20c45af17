// Guest programs written the way the translator writes them: a block switch over EIP, guest state
// in the context, calls with the return-target check, returns into return_target, polls on back
// edges and computed jumps.

#include "machine_fixture.h"

#include "host/mod/call_guest.h"
#include "host/mod/com.h"
#include "host/mod/handler.h"
#include "host/mod/imports.h"
#include "host/timers/timers.h"

#include <vector>

namespace recomp {
namespace {

using testing::MachineTest;

// ---- add(a, b) at 0x401000: mov eax, [esp+4]; add eax, [esp+8]; ret
void f_401000(CpuContext& ctx) {
    function_entry(ctx, 0x401000);
    uint32_t eip = 0x401000;
    for (;;) {
        switch (eip) {
        case 0x401000:
            ctx.eax = read_u32(ctx, ctx.esp + 4);
            ctx.eax += read_u32(ctx, ctx.esp + 8);
            ret(ctx);
            return;
        default:
            dispatch(ctx, eip);
            return;
        }
    }
}

// ---- 0x401100: push 7; push 5; call 0x401000; add esp, 8; mov [0x490000], eax; ret
void f_401100(CpuContext& ctx) {
    function_entry(ctx, 0x401100);
    uint32_t eip = 0x401100;
    for (;;) {
        switch (eip) {
        case 0x401100:
            push32(ctx, 7);
            push32(ctx, 5);
            if (!call_function(ctx, f_401000, 0x401109))
                return;
            eip = 0x401109;
            break;
        case 0x401109:
            ctx.esp += 8;
            write_u32(ctx, 0x490000, ctx.eax);
            ret(ctx);
            return;
        default:
            dispatch(ctx, eip);
            return;
        }
    }
}

TEST_F(MachineTest, CallAndReturnMatchTheContinuation) {
    uint32_t esp = ctx().esp;
    add(0x401000, f_401000);
    add(0x401100, f_401100);
    push32(ctx(), 0);
    dispatch(ctx(), 0x401100);
    EXPECT_EQ(read_u32(ctx(), 0x490000), 12u);
    EXPECT_EQ(ctx().return_target, 0u);
    EXPECT_EQ(ctx().esp, esp);
}

// ---- A RET past the caller.
// C at 0x401300: add esp, 4; ret          (drops its own return address, returns to A)
// B at 0x401200: call 0x401300; mov ebx, 0xBAD; ret
// A at 0x401400: call 0x401200; mov ecx, [0x490004]... here: mov ecx, 1; ret
void f_401300(CpuContext& ctx) {
    function_entry(ctx, 0x401300);
    ctx.esp += 4;
    ret(ctx);
}

void f_401200(CpuContext& ctx) {
    function_entry(ctx, 0x401200);
    uint32_t eip = 0x401200;
    for (;;) {
        switch (eip) {
        case 0x401200:
            if (!call_function(ctx, f_401300, 0x401205))
                return;
            eip = 0x401205;
            break;
        case 0x401205:
            ctx.ebx = 0xBAD;
            ret(ctx);
            return;
        default:
            dispatch(ctx, eip);
            return;
        }
    }
}

void f_401400(CpuContext& ctx) {
    function_entry(ctx, 0x401400);
    uint32_t eip = 0x401400;
    for (;;) {
        switch (eip) {
        case 0x401400:
            if (!call_function(ctx, f_401200, 0x401405))
                return;
            eip = 0x401405;
            break;
        case 0x401405:
            ctx.ecx = 1;
            ret(ctx);
            return;
        default:
            dispatch(ctx, eip);
            return;
        }
    }
}

TEST_F(MachineTest, ReturnPastTheCallerUnwindsToTheFrameThatPushedTheAddress) {
    add(0x401200, f_401200);
    add(0x401300, f_401300);
    add(0x401400, f_401400);
    uint32_t esp = ctx().esp;
    push32(ctx(), 0);
    dispatch(ctx(), 0x401400);
    EXPECT_EQ(ctx().ecx, 1u) << "A continues at its own continuation";
    EXPECT_NE(ctx().ebx, 0xBADu) << "B never continues after its call";
    EXPECT_EQ(ctx().return_target, 0u);
    EXPECT_EQ(ctx().esp, esp);
}

// ---- factorial(n) at 0x401500, recursive:
//   mov eax, [esp+4]; cmp eax, 1; jbe base; dec eax; push eax; call 0x401500;
//   add esp, 4; imul eax, [esp+4]; ret
//   base: mov eax, 1; ret
void f_401500(CpuContext& ctx) {
    function_entry(ctx, 0x401500);
    uint32_t eip = 0x401500;
    for (;;) {
        switch (eip) {
        case 0x401500:
            ctx.eax = read_u32(ctx, ctx.esp + 4);
            ctx.cf = ctx.eax < 1;
            ctx.zf = ctx.eax == 1;
            if (ctx.cf || ctx.zf) {
                eip = 0x40151A;
                break;
            }
            ctx.eax -= 1;
            push32(ctx, ctx.eax);
            if (!call_function(ctx, f_401500, 0x40150E))
                return;
            eip = 0x40150E;
            break;
        case 0x40150E:
            ctx.esp += 4;
            ctx.eax *= read_u32(ctx, ctx.esp + 4);
            ret(ctx);
            return;
        case 0x40151A:
            ctx.eax = 1;
            ret(ctx);
            return;
        default:
            dispatch(ctx, eip);
            return;
        }
    }
}

TEST_F(MachineTest, RecursionKeepsEveryFrame) {
    add(0x401500, f_401500);
    struct Case {
        uint32_t n, factorial;
    };
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{5, 120}, Case{12, 479001600}}) {
        uint32_t esp = ctx().esp;
        EXPECT_EQ(call_guest(ctx(), 0x401500, {c.n}), c.factorial) << c.n;
        ctx().esp += 4; // the C convention: the caller removes the argument
        EXPECT_EQ(ctx().esp, esp);
    }
}

// ---- A region with entries 0x401600 (mov eax, 1) and 0x401610 (add eax, 10; ret).
void region_401600(CpuContext& ctx, uint32_t entry) {
    uint32_t eip = entry;
    for (;;) {
        switch (eip) {
        case 0x401600:
            ctx.eax = 1;
            eip = 0x401610;
            break;
        case 0x401610:
            ctx.eax += 10;
            ret(ctx);
            return;
        default:
            dispatch(ctx, eip);
            return;
        }
    }
}

// ---- 0x401700 calls the region's second entry directly: call 0x401610; ret
void f_401700(CpuContext& ctx) {
    function_entry(ctx, 0x401700);
    uint32_t eip = 0x401700;
    for (;;) {
        switch (eip) {
        case 0x401700:
            if (!call_region(ctx, region_401600, 0x401610, 0x401705))
                return;
            eip = 0x401705;
            break;
        case 0x401705:
            ret(ctx);
            return;
        default:
            dispatch(ctx, eip);
            return;
        }
    }
}

TEST_F(MachineTest, RegionEntriesRunFromTheirOwnAddressAndCountOnce) {
    add(0x401600, entry_stub<region_401600, 0x401600>);
    add(0x401610, entry_stub<region_401600, 0x401610>);
    add(0x401700, f_401700);
    add(0x401000, f_401000);
    ctx().entry_hook = true;

    ctx().eax = 0;
    call_guest(ctx(), 0x401600, {});
    EXPECT_EQ(ctx().eax, 11u);
    ctx().eax = 0;
    call_guest(ctx(), 0x401610, {});
    EXPECT_EQ(ctx().eax, 10u);
    ctx().eax = 5;
    call_guest(ctx(), 0x401700, {});
    EXPECT_EQ(ctx().eax, 15u);
    call_guest(ctx(), 0x401000, {});

    std::unordered_map<uint32_t, uint64_t> expected{
        {0x401600, 1}, {0x401610, 2}, {0x401700, 1}, {0x401000, 1}};
    EXPECT_EQ(ctx().entry_counts, expected);
}

TEST_F(MachineTest, EntryHookOffCountsNothing) {
    add(0x401600, entry_stub<region_401600, 0x401600>);
    add(0x401000, f_401000);
    call_guest(ctx(), 0x401600, {});
    call_guest(ctx(), 0x401000, {});
    EXPECT_TRUE(ctx().entry_counts.empty());
}

// ---- Polls. A periodic timer whose callback (0x401900) counts its calls at 0x490010.
void f_401900(CpuContext& ctx) {
    function_entry(ctx, 0x401900);
    write_u32(ctx, 0x490010, read_u32(ctx, 0x490010) + 1);
    // Clobber what the interrupted code must find unchanged.
    ctx.eax = ctx.ecx = ctx.edx = 0xDEAD;
    ctx.cf = ctx.zf = ctx.sf = ctx.of = 1;
    ctx.parity_byte = 0;
    ctx.df = 1;
    fpu_push(ctx, 99.0);
    ctx.fpu_condition = {1, 1, 1, 1};
    ctx.fpu_control = 0x0C7F;
    ret_n(ctx, 20);
}

// Three passes of a loop: mov ecx, 3; top: dec ecx; jnz top (back edge); ret
void f_401800(CpuContext& ctx) {
    function_entry(ctx, 0x401800);
    uint32_t eip = 0x401800;
    for (;;) {
        switch (eip) {
        case 0x401800:
            ctx.ecx = 3;
            eip = 0x401805;
            break;
        case 0x401805:
            ctx.ecx -= 1;
            ctx.zf = ctx.ecx == 0;
            if (!ctx.zf) {
                poll(ctx);
                eip = 0x401805;
                break;
            }
            ret(ctx);
            return;
        default:
            dispatch(ctx, eip);
            return;
        }
    }
}

// Only forward jumps: cmp ecx, 0; je skip; inc eax; skip: ret
void f_401A00(CpuContext& ctx) {
    function_entry(ctx, 0x401A00);
    uint32_t eip = 0x401A00;
    for (;;) {
        switch (eip) {
        case 0x401A00:
            ctx.zf = ctx.ecx == 0;
            if (ctx.zf) {
                eip = 0x401A06;
                break;
            }
            ctx.eax += 1;
            eip = 0x401A06;
            break;
        case 0x401A06:
            ret(ctx);
            return;
        default:
            dispatch(ctx, eip);
            return;
        }
    }
}

// A jump table: jmp [0x490100 + eax*4] with one target inside (0x401B10, which returns) and any
// other target leaving through the dispatcher.
void f_401B00(CpuContext& ctx) {
    function_entry(ctx, 0x401B00);
    uint32_t eip = 0x401B00;
    for (;;) {
        switch (eip) {
        case 0x401B00: {
            uint32_t target = read_u32(ctx, 0x490100 + ctx.eax * 4);
            poll(ctx);
            eip = target;
            break;
        }
        case 0x401B10:
            ctx.edx = 0x1B10;
            ret(ctx);
            return;
        default:
            dispatch(ctx, eip);
            return;
        }
    }
}

class PollTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        add(0x401900, f_401900);
        write_u32(ctx(), 0x490010, 0);
    }

    // timeSetEvent(delay, 0, 0x401900, user, periodic)
    uint32_t set_timer(uint32_t delay_ms, uint32_t user, uint32_t flags) {
        uint32_t esp = ctx().esp;
        for (uint32_t word : {flags, user, 0x401900u, 0u, delay_ms, 0u})
            push32(ctx(), word);
        uint32_t id = add_multimedia_timer(ctx());
        ctx().esp = esp;
        return id;
    }

    uint32_t callback_calls() { return read_u32(ctx(), 0x490010); }
};

TEST_F(PollTest, BackEdgePollRunsTheDueTimerWithTheGuestStateIntact) {
    add(0x401800, f_401800);
    set_timer(10, 0x5555, 1);
    testing::advance_clock_ms(10);
    timer_pending.store(1);

    ctx().eax = 0x1234;
    ctx().edx = 0x5678;
    ctx().ebx = 0x9ABC;
    ctx().cf = 0, ctx().sf = 0, ctx().of = 0;
    ctx().parity_byte = 3;
    fpu_push(ctx(), 2.5);
    auto fpu_stack = ctx().fpu_stack;
    uint64_t fpu_top = ctx().fpu_top;
    uint32_t esp = ctx().esp;
    call_guest(ctx(), 0x401800, {});

    EXPECT_EQ(callback_calls(), 1u);
    EXPECT_EQ(timer_pending.load(), 0);
    EXPECT_EQ(ctx().ecx, 0u) << "the loop ran to its end";
    EXPECT_EQ(ctx().eax, 0x1234u);
    EXPECT_EQ(ctx().edx, 0x5678u);
    EXPECT_EQ(ctx().ebx, 0x9ABCu);
    EXPECT_EQ(ctx().esp, esp);
    EXPECT_EQ(ctx().cf, 0);
    EXPECT_EQ(ctx().sf, 0);
    EXPECT_EQ(ctx().of, 0);
    EXPECT_EQ(ctx().df, 0);
    EXPECT_EQ(ctx().parity_byte, 3);
    EXPECT_EQ(ctx().fpu_stack, fpu_stack);
    EXPECT_EQ(ctx().fpu_top, fpu_top);
    EXPECT_EQ(ctx().fpu_control, 0x027F);
    EXPECT_EQ(ctx().fpu_condition, (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST_F(PollTest, ForwardJumpsNeverPoll) {
    add(0x401A00, f_401A00);
    set_timer(10, 0, 1);
    testing::advance_clock_ms(10);
    timer_pending.store(1);
    for (uint32_t ecx : {0u, 1u}) {
        ctx().ecx = ecx;
        call_guest(ctx(), 0x401A00, {});
    }
    EXPECT_EQ(callback_calls(), 0u);
    EXPECT_EQ(timer_pending.load(), 1);
}

TEST_F(PollTest, ComputedJumpPollsThenStaysOrDispatches) {
    add(0x401B00, f_401B00);
    add(0x401000, f_401000);
    write_u32(ctx(), 0x490100, 0x401B10);
    write_u32(ctx(), 0x490104, 0x401000);
    set_timer(10, 0, 1);

    testing::advance_clock_ms(10);
    timer_pending.store(1);
    ctx().eax = 0;
    call_guest(ctx(), 0x401B00, {});
    EXPECT_EQ(ctx().edx, 0x1B10u) << "a target inside the function continues there";
    EXPECT_EQ(callback_calls(), 1u);

    testing::advance_clock_ms(10);
    timer_pending.store(1);
    ctx().eax = 1;
    push32(ctx(), 30);
    push32(ctx(), 12);
    call_guest(ctx(), 0x401B00, {});
    ctx().esp += 8;
    EXPECT_EQ(ctx().eax, 42u) << "a target elsewhere goes through the dispatcher";
    EXPECT_EQ(callback_calls(), 2u);
}

// ---- An import call through an IAT slot at 0x480000: push 4; push 3; call [0x480000]; ret
uint32_t multiply(CpuContext&, uint32_t a, uint32_t b) {
    return a * b;
}

void f_401C00(CpuContext& ctx) {
    function_entry(ctx, 0x401C00);
    uint32_t eip = 0x401C00;
    for (;;) {
        switch (eip) {
        case 0x401C00:
            push32(ctx, 4);
            push32(ctx, 3);
            if (!call_dispatch(ctx, read_u32(ctx, 0x480000), 0x401C0A))
                return;
            eip = 0x401C0A;
            break;
        case 0x401C0A:
            ret(ctx);
            return;
        default:
            dispatch(ctx, eip);
            return;
        }
    }
}

TEST_F(MachineTest, ImportCallThroughAnIatSlotReachesItsHandler) {
    add(0x401C00, f_401C00);
    add_import_thunk(ctx(), "test.dll!Unused", nullptr);
    uint32_t thunk = add_import_thunk(ctx(), "test.dll!Multiply", stdcall_handler<multiply>);
    EXPECT_EQ(thunk, 0xF0000001u);
    write_u32(ctx(), 0x480000, thunk);
    uint32_t esp = ctx().esp;
    EXPECT_EQ(call_guest(ctx(), 0x401C00, {}), 12u);
    EXPECT_EQ(ctx().esp, esp) << "the stdcall handler removed both arguments";
}

// ---- A COM call: mov eax, [obj]; push 9; push obj; call [eax+8]; ret, obj at [0x490020].
uint32_t object_add_ref(CpuContext& ctx, uint32_t self, uint32_t amount) {
    write_u32(ctx, self + 4, read_u32(ctx, self + 4) + amount);
    return read_u32(ctx, self + 4);
}

void f_401D00(CpuContext& ctx) {
    function_entry(ctx, 0x401D00);
    uint32_t eip = 0x401D00;
    for (;;) {
        switch (eip) {
        case 0x401D00: {
            uint32_t object = read_u32(ctx, 0x490020);
            ctx.eax = read_u32(ctx, object);
            push32(ctx, 9);
            push32(ctx, object);
            if (!call_dispatch(ctx, read_u32(ctx, ctx.eax + 8), 0x401D10))
                return;
            eip = 0x401D10;
            break;
        }
        case 0x401D10:
            ret(ctx);
            return;
        default:
            dispatch(ctx, eip);
            return;
        }
    }
}

TEST_F(MachineTest, ComCallThroughTheVtableReachesTheSlotHandler) {
    add(0x401D00, f_401D00);
    ComSlot slots[] = {{8, 2, stdcall_handler<object_add_ref>}};
    uint32_t vtable = build_com_interface(ctx(), "ITest", 3, slots);
    uint32_t object = new_com_object(ctx(), vtable);
    write_u32(ctx(), 0x490020, object);
    uint32_t esp = ctx().esp;
    EXPECT_EQ(call_guest(ctx(), 0x401D00, {}), 9u);
    EXPECT_EQ(call_guest(ctx(), 0x401D00, {}), 18u);
    EXPECT_EQ(ctx().esp, esp);
}

// ---- call_guest from a handler into guest code that calls back into the host.
// EnumValues(callback, user) calls callback(user, i) for i = 1..3 and answers the sum of the
// callback's answers. The callback at 0x401E00 calls Record(value) through [0x480004], then
// answers value * 2:
//   push [esp+8]; call [0x480004]; mov eax, [esp+8]; add eax, eax; ret 8
std::vector<uint32_t> recorded;

void record(CpuContext& ctx, uint32_t value) {
    recorded.push_back(value);
}

uint32_t enum_values(CpuContext& ctx, uint32_t callback, uint32_t user) {
    uint32_t sum = 0;
    for (uint32_t i = 1; i <= 3; ++i)
        sum += call_guest(ctx, callback, {user, i});
    return sum;
}

void f_401E00(CpuContext& ctx) {
    function_entry(ctx, 0x401E00);
    uint32_t eip = 0x401E00;
    for (;;) {
        switch (eip) {
        case 0x401E00:
            push32(ctx, read_u32(ctx, ctx.esp + 8));
            if (!call_dispatch(ctx, read_u32(ctx, 0x480004), 0x401E0A))
                return;
            eip = 0x401E0A;
            break;
        case 0x401E0A:
            ctx.eax = read_u32(ctx, ctx.esp + 8);
            ctx.eax += ctx.eax;
            ctx.esi = 0x5151; // callee-saved registers come back from call_guest
            ret_n(ctx, 8);
            return;
        default:
            dispatch(ctx, eip);
            return;
        }
    }
}

// push 0x77; push 0x401E00; call [0x480008]; ret
void f_401F00(CpuContext& ctx) {
    function_entry(ctx, 0x401F00);
    uint32_t eip = 0x401F00;
    for (;;) {
        switch (eip) {
        case 0x401F00:
            push32(ctx, 0x77);
            push32(ctx, 0x401E00);
            if (!call_dispatch(ctx, read_u32(ctx, 0x480008), 0x401F10))
                return;
            eip = 0x401F10;
            break;
        case 0x401F10:
            ret(ctx);
            return;
        default:
            dispatch(ctx, eip);
            return;
        }
    }
}

TEST_F(MachineTest, HandlerCallsGuestCodeThatCallsBackIntoTheHost) {
    recorded.clear();
    add(0x401E00, f_401E00);
    add(0x401F00, f_401F00);
    write_u32(ctx(), 0x480004, add_import_thunk(ctx(), "test.dll!Record", stdcall_handler<record>));
    write_u32(ctx(), 0x480008,
              add_import_thunk(ctx(), "test.dll!EnumValues", stdcall_handler<enum_values>));
    ctx().esi = 0x1111;
    uint32_t esp = ctx().esp;
    std::string output;
    uint32_t result = 0;
    output = testing::captured_stdout([&] { result = call_guest(ctx(), 0x401F00, {}); });
    EXPECT_EQ(result, 12u);
    EXPECT_EQ(recorded, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(ctx().esi, 0x1111u);
    EXPECT_EQ(ctx().esp, esp);
    EXPECT_EQ(output, "") << "every level came back to its own return address 0";
}

} // namespace
} // namespace recomp
