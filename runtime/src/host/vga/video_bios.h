#pragma once

#include "cpu/context.h"

#include <cstdint>

namespace recomp {

// The register block of one INT 10h call, from protected mode or from a real-mode call
// structure; a served call writes its answer back into the registers.
struct BiosRegisters {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
    uint32_t edi = 0;
    // The caller's buffer as a linear guest address.
    uint32_t buffer = 0;
    // The buffer's real-mode segment; 0 for a protected-mode call.
    uint16_t segment = 0;
};

// BIOS video and VESA; false for a function not served.
bool video_bios_interrupt(CpuContext& context, BiosRegisters& registers);

// Sets a video mode: 3 (or 83h), 13h, or the VBE modes 100h and 101h (bit 15 keeps the frame
// buffer's contents); false for any other mode, which changes nothing but leaves planar mode.
bool set_video_mode(CpuContext& context, uint16_t mode);

// A physical address as the guest address that stands for it: the 4 MiB at 0xE0000000 are the
// VESA frame buffer on the guest heap; any other address is answered unchanged.
uint32_t map_vbe_frame_buffer(CpuContext& context, uint32_t physical);

} // namespace recomp
