#include "host/vga/video_bios.h"

#include "sys/fatal.h"

namespace recomp {

bool video_bios_interrupt(CpuContext&, BiosRegisters&) {
    // No video mode or VESA function is offered yet.
    return false;
}

uint32_t map_vbe_frame_buffer(CpuContext&, uint32_t physical) {
    constexpr uint32_t frame_buffer_physical = 0xE0000000;
    constexpr uint32_t frame_buffer_size = 0x400000;
    if (physical - frame_buffer_physical >= frame_buffer_size)
        return physical;
    sys::fatal_error("the runtime doesn't have the VESA frame buffer yet");
}

} // namespace recomp
