#include "host/ddraw/ddraw.h"

#include "sys/platform.h"

namespace recomp {

DdrawState new_ddraw_state() {
    DdrawState state;
    uint64_t now = sys::monotonic_ns();
    state.last_flip_ns = now;
    state.last_present_ns = now;
    return state;
}

HostHandler match_ddraw_import(std::string_view) {
    return nullptr;
}

} // namespace recomp
