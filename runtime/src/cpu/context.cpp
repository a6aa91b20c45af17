/*
 * Turns the optional trace setting into the context's switch and name filter.
 */
#include "cpu/context.h"

#include "sys/platform.h"

namespace recomp {

void apply_trace_setting(CpuContext& context, const std::optional<std::string>& value) {
    context.trace = value.has_value();
    // Cleared first, so the early return leaves no older filter behind.
    context.trace_filter.reset();
    if (!value || *value == "1" || !sys::is_valid_utf8(*value))
        return;
    context.trace_filter = *value;
}

} // namespace recomp
