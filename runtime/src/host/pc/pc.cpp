#include "host/pc/pc.h"

#include "host/mod/host_state.h"

namespace recomp {

// The PC devices are not emulated yet: the service has nothing to deliver and takes no port.
void pc_service(CpuContext&) {}

bool pc_port_write(CpuContext&, uint16_t, uint32_t) {
    return false;
}

void queue_scan_code(CpuContext& context, uint8_t code, bool pressed) {
    std::deque<uint8_t>& queue = context.host->pc.scan_codes;
    if (code & 0x80)
        queue.push_back(0xE0);
    queue.push_back(uint8_t((code & 0x7F) | (pressed ? 0 : 0x80)));
}

} // namespace recomp
