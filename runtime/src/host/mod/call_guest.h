#pragma once

#include "cpu/context.h"

#include <cstdint>
#include <initializer_list>
#include <span>

namespace recomp {

// Calls guest code from the host as a guest CALL with return address 0 would, and answers EAX.
// EBX, EBP, ESI and EDI are put back afterwards; ESP is not: a C-convention callee leaves its
// arguments for the caller of call_guest to remove. A callee that comes back anywhere but 0 is
// reported on standard output and the call completes anyway.
uint32_t call_guest(CpuContext& context, uint32_t function, std::span<const uint32_t> arguments);
uint32_t call_guest(CpuContext& context, uint32_t function,
                    std::initializer_list<uint32_t> arguments);

// Runs the entry point of module `index` of the host's module list as a DLL entry point
// (process attach), once per run.
void init_module(CpuContext& context, std::size_t index);

} // namespace recomp
