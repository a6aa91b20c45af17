// A stand-in for the generator's output, in the form the profile takes: translated functions,
// the two tables in the generator's order (not sorted), and the two digests.
#include "generated.h"

namespace velmar::generated {

namespace {

void function_401000(recomp::CpuContext&) { }
void function_4a0119(recomp::CpuContext&) { }
void function_1000002(recomp::CpuContext&) { }

constexpr recomp::FunctionTableEntry windows_rows[] = {
    { 0x4A0119, function_4a0119 },
    { 0x401000, function_401000 },
};

constexpr recomp::FunctionTableEntry dos_rows[] = {
    { 0x1000002, function_1000002 },
};

} // namespace

recomp::FunctionTable const windows_functions { windows_rows };
recomp::FunctionTable const dos_functions { dos_rows };

} // namespace velmar::generated
