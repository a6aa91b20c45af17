#include "host/dos/dos.h"

#include "host/mod/handler.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "sys/fatal.h"

#include <fmt/format.h>

namespace recomp {

void dos_interrupt(CpuContext& context, uint8_t vector) {
    uint16_t ax = low_word(context.eax);
    if (context.trace) {
        print_line(fmt::format("int {:02x}h ax={:04x} bx={:04x} cx={:04x} edx={:08x}", vector, ax,
                               low_word(context.ebx), low_word(context.ecx), context.edx));
    }
    // No interrupt service is offered yet.
    sys::fatal_error(
        fmt::format("the runtime doesn't have int {:02x}h with ah={:02x} (ax={:04x}) yet", vector,
                    high_byte(context.eax), ax));
}

uint32_t selector_base(CpuContext& context, uint16_t selector) {
    if (selector == 0 || selector == 0x2B)
        return 0;
    auto& bases = context.host->dos.selector_bases;
    auto known = bases.find(selector);
    if (known != bases.end())
        return known->second;
    print_line(fmt::format("unknown selector {:#x}, taken as flat", selector));
    bases.emplace(selector, 0);
    return 0;
}

void set_up_dos_program(CpuContext&, const GuestImage&, std::string_view, std::string_view) {
    missing_service("the DOS program set-up");
}

} // namespace recomp
