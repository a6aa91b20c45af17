#pragma once

#include "host/script/script_state.h"

#include <string>
#include <string_view>
#include <vector>

namespace recomp {

struct CpuContext;

// The steps of a script text, split at white space.
std::vector<std::string> script_steps(std::string_view text);

// Reads RECOMP_SCRIPT and RECOMP_OUT and the monotonic clock. The watchdog is on when the script
// text is not blank.
ScriptState new_script_state();

// Run at the poll point after the guest state is restored.
void stall_watchdog(CpuContext& context);

// Runs the due script steps; every message fetch calls it first. It records the instant of its
// run, which DirectInput's polling reads. Script steps themselves are not offered yet: a script
// that still has steps stops the game.
void run_script(CpuContext& context);

} // namespace recomp
