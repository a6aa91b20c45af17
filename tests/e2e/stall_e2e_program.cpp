// The stall test program: the runtime with a profile whose release is the mingw-built
// stall_game.c. Its translated entry checks its messages once, sets a 10 ms multimedia timer and
// then spins without checking them again, polling at its loop's back edge as generated code does,
// in registers the test knows.
#include "guest_calls.h"
#include "stall_digests.h"
#include "stall_layout.h"
#include "stall_returns.h"
#include "test_profile.h"

#include "cpu/memory.h"
#include "cpu/translated.h"
#include "loader/profile.h"
#include "loader/start.h"

#include <string_view>

namespace {

using namespace recomp;
using namespace std::string_view_literals;
using e2e::call_slot;

constexpr uint32_t message = 0x00600000;
constexpr uint32_t ticks_address = 0x00600100;

// tick(id, message, user, a, b), stdcall: counts, in registers of its own.
void tick(CpuContext& context) {
    context.eax = 0xCA11BAC;
    context.ebx = 0xCA11BAC;
    context.esi = 0xCA11BAC;
    write_u32(context, ticks_address, read_u32(context, ticks_address) + 1);
    context.return_target = pop32(context);
    context.esp += 20;
}

// spin(): entered by a call from the entry, so its return address is on the stack.
void spin(CpuContext& context) {
    context.eax = 0x1111;
    context.ebx = 0x2222;
    context.ecx = 0x3333;
    context.edx = 0x4444;
    context.esi = 0x5555;
    context.edi = 0x6666;
    context.ebp = 0x7777;
    for (;;)
        poll(context);
}

void game_entry(CpuContext& context) {
    call_slot(context, SLOT_PeekMessageA, {message, 0, 0, 0, 1}, START_AFTER_PEEK);
    call_slot(context, SLOT_timeSetEvent, {10, 1, EXPORT_tick, 0, 1}, START_AFTER_TIMER);
    push32(context, START_AFTER_SPIN);
    spin(context);
}

constexpr FunctionTableEntry game_functions[] = {
    {GAME_ENTRY, game_entry},
    {EXPORT_tick, tick},
    {EXPORT_spin, spin},
};
FunctionTable const function_tables[] = {game_functions};

constexpr KnownRelease known_releases[] = {
    {"WIN/GAME.EXE"sv, STALL_GAME_SHA256 ""sv, "Stall test release"sv, 0x400000, true},
};

constexpr ProgramDescriptor program = e2e::test_profile(
    "E2E Stall"sv, "the stall test release"sv, "WIN\\GAME.EXE"sv, known_releases, function_tables);

} // namespace

int main(int argc, char** argv) {
    recomp::run_program(program, argc, argv);
    return 0;
}
