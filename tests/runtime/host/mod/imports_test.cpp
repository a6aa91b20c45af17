/*
 * Checks how guest calls reach host functions. An import becomes a numbered thunk with a name and
 * a handler, resolve_import finds the handler for a DLL and function name, and a COM interface is
 * a guest table of such thunks. The later tests run handlers on a hand-built guest stack and check
 * the result in eax, the return target and how far esp moved, which is where stdcall and cdecl
 * differ.
 */
#include "machine_fixture.h"

#include "host/ddraw/ddraw.h"
#include "host/dinput/dinput.h"
#include "host/dsound/dsound.h"
#include "host/mod/com.h"
#include "host/mod/handler.h"
#include "host/mod/heap.h"
#include "host/mod/imports.h"

#include <bit>

namespace recomp {
namespace {

using testing::MachineTest;

// The number is the base 0xF0000000 plus the entry's index in the imports list. An import without
// a handler takes a number too, so the addresses and the list stay in step.
TEST_F(MachineTest, ThunksAreNumberedFromTheBase) {
    EXPECT_EQ(add_import_thunk(ctx(), "kernel32.dll!GetTickCount", nullptr), 0xF0000000u);
    EXPECT_EQ(add_import_thunk(ctx(), "dplayx.dll!#4", nullptr), 0xF0000001u);
    ASSERT_EQ(ctx().imports.size(), 2u);
    EXPECT_EQ(ctx().imports[1].name, "dplayx.dll!#4");
    EXPECT_EQ(ctx().imports[1].handler, nullptr);
}

TEST(ResolveImport, OnlyExactLowerCaseDllNamesAndTheirOwnNames) {
    struct Case {
        std::string_view dll, function;
        HostHandler expected;
    };
    // Both names must match exactly: another case, a longer name or the right function under the
    // wrong DLL gives null.
    Case cases[] = {
        {"dinput.dll", "DirectInputCreateA", DirectInputCreateA},
        {"dsound.dll", "DirectSoundCreate", DirectSoundCreate},
        {"DSOUND.DLL", "DirectSoundCreate", nullptr},
        {"dsound.dll", "directsoundcreate", nullptr},
        {"dsound.dll", "DirectSoundCreateX", nullptr},
        {"dinput.dll", "DirectInputCreateW", nullptr},
        {"ddraw.dll", "DirectDrawCreate", DirectDrawCreate},
        {"ddraw.dll", "DirectDrawCreateClipper", DirectDrawCreateClipper},
        {"ddraw.dll", "DirectDrawCreateEx", nullptr},
        {"ddraw.dll", "DirectDrawEnumerateA", nullptr},
        {"KERNEL32.DLL", "GetTickCount", nullptr},
        {"unknown.dll", "DirectSoundCreate", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_import(c.dll, c.function), c.expected) << c.dll << "!" << c.function;
    // This resolver gives null even for a pair that resolve_import finds.
    EXPECT_EQ(resolve_no_import("dsound.dll", "DirectSoundCreate"), nullptr);
}

TEST_F(MachineTest, ComInterfaceMakesOneThunkPerSlot) {
    auto method = [](CpuContext& ctx) { stdcall_return(ctx, 1, 0); };
    // Slots are given by byte offset and in no fixed order. Offset 4 has no entry and gets a null
    // handler, and the second entry for 8, which is null, doesn't replace the first.
    ComSlot slots[] = {{8, 1, method}, {0, 1, method}, {8, 1, nullptr}};
    // This thunk takes index 0, so the interface's thunks must start at index 1 and address
    // 0xF0000001.
    add_import_thunk(ctx(), "first", nullptr);
    uint32_t vtable = build_com_interface(ctx(), "IDirectSound", 3, slots);
    EXPECT_EQ(vtable % 16, 0u);
    ASSERT_EQ(ctx().imports.size(), 4u);
    const char* names[] = {"IDirectSound method 0x0", "IDirectSound method 0x4",
                           "IDirectSound method 0x8"};
    HostHandler handlers[] = {method, nullptr, method};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read_u32(ctx(), vtable + 4 * i), 0xF0000001u + i);
        EXPECT_EQ(ctx().imports[1 + i].name, names[i]);
        EXPECT_EQ(ctx().imports[1 + i].handler, handlers[i]) << i;
    }

    uint32_t first = new_com_object(ctx(), vtable);
    uint32_t second = new_com_object(ctx(), vtable);
    EXPECT_NE(first, second);
    // The first word of a COM object is the address of its table, which both objects share; the
    // objects themselves are separate 8-byte heap blocks.
    EXPECT_EQ(read_u32(ctx(), first), vtable);
    EXPECT_EQ(read_u32(ctx(), second), vtable);
    EXPECT_EQ(guest_block_size(ctx(), first), 8u);
}

TEST_F(MachineTest, SlotNamesUseLowerCaseHexOffsets) {
    // No thunk was added before, so the import index is the slot number: slot 3 is at byte 12, or
    // 0xc, and slot 35 at byte 140, or 0x8c.
    build_com_interface(ctx(), "IDirectDrawSurface", 36, {});
    EXPECT_EQ(ctx().imports[3].name, "IDirectDrawSurface method 0xc");
    EXPECT_EQ(ctx().imports[35].name, "IDirectDrawSurface method 0x8c");
}

// ---- The handler convention.
int32_t subtract(CpuContext&, int32_t a, int32_t b) {
    // Subtraction shows the argument order: 5 and 7 give -2, while swapped arguments would give 2.
    return a - b;
}
// Returns a converted number, not the float's bit pattern: 20.5 doubled is 41.
uint32_t float_bits(CpuContext&, float value) {
    return uint32_t(value * 2.0f);
}
// Each parameter is narrower than its stack word in its own way. 0xAB5678 must be cut to 0x5678
// and 0x178 to 0x78, while 2 must become true because it isn't zero.
bool is_nonzero(CpuContext&, uint32_t a, uint16_t low, uint8_t byte, bool flag) {
    return a == 0x12345678 && low == 0x5678 && byte == 0x78 && flag;
}
void no_result(CpuContext&, uint32_t) {}

class HandlerTest : public MachineTest {
protected:
    // Calls the handler as a guest CALL with the arguments and return address 0x401234 would.
    void call(HostHandler handler, std::initializer_list<uint32_t> arguments) {
        ctx().esp = 0x6FF00000;
        std::vector<uint32_t> words(arguments);
        // Arguments go on in reverse, so the first one ends up right above the return address,
        // where handlers look for it.
        for (auto it = words.rbegin(); it != words.rend(); ++it)
            push32(ctx(), *it);
        push32(ctx(), 0x401234);
        // Cleared so that the check after the call proves that the handler itself set it.
        ctx().return_target = 0;
        handler(ctx());
        EXPECT_EQ(ctx().return_target, 0x401234u);
    }
};

TEST_F(HandlerTest, AdaptorsReadArgumentsAndPopByConvention) {
    struct Case {
        const char* name;
        HostHandler handler;
        std::vector<uint32_t> arguments;
        uint32_t eax;
        uint32_t esp_after;
    };
    // After a stdcall handler esp is back at 0x6FF00000, since it pops the return address and the
    // arguments. A cdecl handler leaves the arguments to its caller: two words leave esp at
    // 0x6FEFFFF8, one word at 0x6FEFFFFC.
    Case cases[] = {
        {"stdcall two words", stdcall_handler<subtract>, {5, 7}, uint32_t(-2), 0x6FF00000},
        {"cdecl two words", cdecl_handler<subtract>, {5, 7}, uint32_t(-2), 0x6FEFFFF8},
        {"float argument",
         stdcall_handler<float_bits>,
         {std::bit_cast<uint32_t>(20.5f)},
         41,
         0x6FF00000},
        {"narrow types",
         stdcall_handler<is_nonzero>,
         {0x12345678, 0xAB5678, 0x178, 2},
         1,
         0x6FF00000},
        {"void keeps eax", stdcall_handler<no_result>, {1}, 0xEEEE, 0x6FF00000},
        {"void cdecl", cdecl_handler<no_result>, {1}, 0xEEEE, 0x6FEFFFFC},
    };
    for (const Case& c : cases) {
        // A marker value: a handler without a result must leave it alone, and the others must
        // overwrite it.
        ctx().eax = 0xEEEE;
        ctx().esp = 0x6FF00000;
        std::vector<uint32_t> words = c.arguments;
        for (auto it = words.rbegin(); it != words.rend(); ++it)
            push32(ctx(), *it);
        push32(ctx(), 0x401234);
        c.handler(ctx());
        EXPECT_EQ(ctx().eax, c.eax) << c.name;
        EXPECT_EQ(ctx().esp, c.esp_after) << c.name;
        EXPECT_EQ(ctx().return_target, 0x401234u) << c.name;
    }
}

TEST_F(HandlerTest, LowLevelHelpers) {
    call(
        [](CpuContext& ctx) {
            // Index 0 is the first argument, so the return address below it is not counted.
            EXPECT_EQ(handler_arg(ctx, 0), 10u);
            EXPECT_EQ(handler_arg(ctx, 2), 30u);
            stdcall_return(ctx, 3, 99);
        },
        {10, 20, 30});
    EXPECT_EQ(ctx().esp, 0x6FF00000u);
    EXPECT_EQ(ctx().eax, 99u);
    call([](CpuContext& ctx) { cdecl_return(ctx, 5); }, {10, 20, 30});
    // The three argument words, 12 bytes, are still on the stack.
    EXPECT_EQ(ctx().esp, 0x6FF00000u - 12);
}

} // namespace
} // namespace recomp
