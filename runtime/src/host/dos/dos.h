#pragma once

#include "cpu/context.h"
#include "host/dos/dos_state.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace recomp {

struct GuestImage;

// The software interrupts of both releases (video BIOS, keyboard BIOS, DOS, multiplex, DPMI,
// mouse). A vector or function not served stops the game.
void dos_interrupt(CpuContext& context, uint8_t vector);

// The linear base of a selector: 0 and 0x2B are flat; a registered selector answers its base; any
// other is reported once, registered as flat and answers 0.
uint32_t selector_base(CpuContext& context, uint16_t selector);

// Sets up the DOS machine for the DOS release's program (selectors, program segment prefix,
// environment, stack, PC mode and the ticker).
void set_up_dos_program(CpuContext& context, const GuestImage& image, std::string_view program_path,
                        std::string_view arguments);

// A DOS path as the guest path mapping sees it: the drive (0 = A:) and the path on it, without a
// drive or leading separator, "." and ".." resolved (".." stops at the top).
struct DosPath {
    uint8_t drive = 0;
    std::string path;
    bool operator==(const DosPath&) const = default;
};

// Never fails: a relative path is taken from the drive's current folder.
DosPath dos_path_to_host(const DosState& dos, std::string_view guest_path);

} // namespace recomp
