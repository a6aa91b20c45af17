/*
 * Host code enters guest code here by laying out a guest stack frame by hand and passing the
 * target address to dispatch. Both paths put a return address of 0 on top, and call_guest then
 * reads return_target to learn where the callee went back to. Module start-up builds its own
 * frame, saves no registers and ignores the result.
 */
#include "host/mod/call_guest.h"

#include "cpu/translated.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "sys/fatal.h"

#include <fmt/format.h>

namespace recomp {

uint32_t call_guest(CpuContext& context, uint32_t function, std::span<const uint32_t> arguments) {
    uint32_t ebx = context.ebx;
    uint32_t ebp = context.ebp;
    uint32_t esi = context.esi;
    uint32_t edi = context.edi;

    // Last argument first, because the stack grows down: for {1, 2} the 2 is pushed first and the
    // 1 ends up at ESP + 4 once the return address is on top.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
        push32(context, *it);
    push32(context, 0);
    dispatch(context, function);
    if (context.return_target != 0) {
        print_line(fmt::format("{:#x}, called by the runtime, went back to {:#x} instead", function,
                               context.return_target));
    }

    context.ebx = ebx;
    context.ebp = ebp;
    context.esi = esi;
    context.edi = edi;
    return context.eax;
}

uint32_t call_guest(CpuContext& context, uint32_t function,
                    std::initializer_list<uint32_t> arguments) {
    return call_guest(context, function, std::span(arguments.begin(), arguments.size()));
}

void init_module(CpuContext& context, std::size_t index) {
    auto& modules = context.host->modules;
    if (index >= modules.size()) {
        sys::fatal_error(
            fmt::format("module index out of bounds: the len is {} but the index is {}",
                        modules.size(), index));
    }
    auto& module = modules[index];
    if (module.initialised)
        return;
    // Set before the dispatch, so an entry point that leads back here for the same index returns
    // at once instead of running again.
    module.initialised = true;
    if (module.entry_point == 0)
        return;
    // From last to first: the reserved word, reason 1 (process attach), the module base, then the
    // return address.
    push32(context, 0);
    push32(context, 1);
    push32(context, module.base);
    push32(context, 0);
    // A reference into the list may not survive guest code that loads more modules.
    uint32_t entry_point = module.entry_point;
    dispatch(context, entry_point);
}

} // namespace recomp
