#pragma once

#include <cstdint>

namespace recomp {

struct HostState;

// Input a script names, as the keyboard or mouse would give it: DirectInput's state, then the
// message, which the DOS release never receives.
void inject_input(HostState& host, uint32_t message, uint32_t wparam, uint32_t lparam);

} // namespace recomp
