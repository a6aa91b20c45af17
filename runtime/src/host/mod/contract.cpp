/*
 * Translated code reaches the host's ports, interrupts and segment registers through these
 * functions. Port and interrupt requests are passed straight on to their emulation, while segment
 * loads are handled here by updating the context. A bad segment index or a lost flat DS ends the
 * run.
 */
#include "cpu/translated.h"
#include "host/dos/dos.h"
#include "host/ports/ports.h"
#include "sys/fatal.h"

#include <fmt/format.h>

namespace recomp {

uint32_t exec_in(CpuContext& context, uint16_t port, uint32_t size) {
    return port_in(context, port, size);
}

void exec_out(CpuContext& context, uint16_t port, uint32_t size, uint32_t value) {
    port_out(context, port, size, value);
}

void interrupt(CpuContext& context, uint8_t vector) {
    dos_interrupt(context, vector);
}

void load_segment(CpuContext& context, uint32_t index, uint16_t selector) {
    if (index >= context.selectors.size()) {
        sys::fatal_error(
            fmt::format("segment index out of bounds: the len is {} but the index is {}",
                        context.selectors.size(), index));
    }
    // Selector and base change together: the base is computed once at the load, so later accesses
    // can use it without looking the selector up again.
    context.selectors[index] = selector;
    context.segment_bases[index] = selector_base(context, selector);
}

// Ends the run because code translated for a flat DS would address the wrong memory under another
// base.
void flat_ds_lost(CpuContext& context, uint32_t next_address) {
    sys::fatal_error(fmt::format("DS has base {:#x} (selector {:#x}) at {:#x}, where code "
                                 "translated for a flat DS runs next",
                                 context.segment_bases[segment_ds], context.selectors[segment_ds],
                                 next_address));
}

} // namespace recomp
