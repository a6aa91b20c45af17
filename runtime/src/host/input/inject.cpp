/*
 * Passes one input message to DirectInput's key state, then to the message queue unless the host
 * is in pc_mode.
 */
#include "host/input/inject.h"

#include "host/dinput/dinput.h"
#include "host/mod/host_state.h"
#include "host/user32/window.h"

namespace recomp {

void inject_input(HostState& host, uint32_t message, uint32_t wparam, uint32_t lparam) {
    dinput_key_state_update(host, message, wparam);
    if (!host.timers.pc_mode)
        queue_message(host, message, wparam, lparam);
}

} // namespace recomp
