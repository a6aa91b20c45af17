// A stand-in for the generator's output, in the form the profile takes: translated functions,
// the two tables in the generator's order (not sorted), and the two digests. Calls and jumps whose
// target is known go through direct_callee, overridden address or not.
#include "generated.h"

#include "cpu/translated.h"

namespace velmar::generated {

namespace {

using namespace recomp;

void function_401000(CpuContext&) {}
void function_4a0119(CpuContext&) {}

// The game's pointer routine, which the mouse modification wraps: counts its runs in a guest
// word and answers 1.
void function_402a10(CpuContext& context) {
    function_entry(context, 0x402A10);
    write_u32(context, 0x5F0000, read_u32(context, 0x5F0000) + 1);
    context.eax = 1;
    ret(context);
}

// A CALL of the pointer routine.
void function_401100(CpuContext& context) {
    function_entry(context, 0x401100);
    if (!call_function(context, direct_callee<0x402A10>(function_402a10), 0x401105))
        return;
    ret(context);
}

void function_1000002(CpuContext&) {}

// The sound library's start-up routine, which an override replaces outright.
void function_108d630(CpuContext& context) {
    function_entry(context, 0x108D630);
    write_u32(context, 0x5F0004, 0xBAD);
    context.eax = 0xBAD;
    ret(context);
}

// A tail JMP to the start-up routine.
void function_1000010(CpuContext& context) {
    function_entry(context, 0x1000010);
    direct_callee<0x108D630>(function_108d630)(context);
}

constexpr FunctionTableEntry windows_rows[] = {
    {0x4A0119, function_4a0119},
    {0x401000, function_401000},
    {0x402A10, function_402a10},
    {0x401100, function_401100},
};

constexpr FunctionTableEntry dos_rows[] = {
    {0x1000002, function_1000002},
    {0x108D630, function_108d630},
    {0x1000010, function_1000010},
};

} // namespace

FunctionTable const windows_functions{windows_rows};
FunctionTable const dos_functions{dos_rows};

} // namespace velmar::generated
