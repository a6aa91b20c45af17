#include "host/dos/mouse.h"

namespace recomp {

bool dos_mouse_interrupt(CpuContext&) {
    // The mouse driver offers no function yet.
    return false;
}

} // namespace recomp
