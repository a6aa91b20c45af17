// The byte hooks of planar VGA memory sit in a file of their own so that a test can link its own
// definitions in their place.
#include "host/vga/vga.h"

#include "sys/fatal.h"

namespace recomp {

uint8_t vga_read_byte(CpuContext&, uint32_t) {
    sys::fatal_error("the runtime doesn't have reads of planar VGA memory yet");
}

void vga_write_byte(CpuContext&, uint32_t, uint8_t) {
    sys::fatal_error("the runtime doesn't have writes to planar VGA memory yet");
}

} // namespace recomp
