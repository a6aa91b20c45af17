// Stands in for the VGA byte hooks, so that the tests see every byte that the window rule sends.
#include "guest_fixture.h"
#include "host/vga/vga.h"

namespace recomp::testing {

std::vector<VgaAccess>& vga_accesses() {
    static std::vector<VgaAccess> accesses;
    return accesses;
}

} // namespace recomp::testing

namespace recomp {

uint8_t vga_read_byte(CpuContext&, uint32_t address) {
    testing::vga_accesses().push_back({false, address, 0});
    return testing::fake_vga_answer(address);
}

void vga_write_byte(CpuContext&, uint32_t address, uint8_t value) {
    testing::vga_accesses().push_back({true, address, value});
}

} // namespace recomp
