#include "host/pc/pc.h"

namespace recomp {

// The PC devices are not emulated yet: the service has nothing to deliver and takes no port.
void pc_service(CpuContext&) {}

bool pc_port_write(CpuContext&, uint16_t, uint32_t) {
    return false;
}

} // namespace recomp
