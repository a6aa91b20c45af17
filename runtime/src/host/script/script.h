#pragma once

#include "host/script/script_state.h"

namespace recomp {

struct CpuContext;

// Reads RECOMP_SCRIPT and RECOMP_OUT and the monotonic clock. The watchdog is on when the script
// text is not blank.
ScriptState new_script_state();

// Run at the poll point after the guest state is restored.
void stall_watchdog(CpuContext& context);

} // namespace recomp
