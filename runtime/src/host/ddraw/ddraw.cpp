#include "host/ddraw/ddraw.h"

#include "host/mod/handler.h"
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

void DirectDrawCreate(CpuContext&) {
    missing_service("ddraw.dll!DirectDrawCreate");
}

void DirectDrawCreateClipper(CpuContext&) {
    missing_service("ddraw.dll!DirectDrawCreateClipper");
}

} // namespace recomp
