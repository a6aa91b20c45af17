#pragma once

#include "cpu/context.h"
#include "host/dos/dos_state.h"
#include "sys/host_files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace recomp {

struct GuestImage;
struct HostState;

// The software interrupts of both releases (video BIOS, keyboard BIOS, DOS, multiplex, DPMI,
// mouse). A vector or function not served stops the game.
void dos_interrupt(CpuContext& context, uint8_t vector);

// The linear base of a selector: 0 and 0x2B are flat; a registered selector answers its base; any
// other is reported once, registered as flat and answers 0.
uint32_t selector_base(CpuContext& context, uint16_t selector);

// Enters a new selector with the base: the first free one of 0x80, 0x88, ... below 0x10000;
// none when every one is taken.
std::optional<uint16_t> allocate_selector(HostState& host, uint32_t base);

// Enters `count` consecutive free selectors (steps of 8 from 0x80) with the base and answers the
// first; none, with nothing entered, when no such run fits below 0x10000.
std::optional<uint16_t> allocate_selectors(DosState& dos, uint32_t base, uint32_t count);

// Sets up the DOS machine for the DOS release's program (selectors, program segment prefix,
// environment, stack, PC mode and the ticker).
void set_up_dos_program(CpuContext& context, const GuestImage& image, std::string_view program_path,
                        std::string_view arguments);

// The default protected-mode interrupt handler: an IRET.
void dos_iret(CpuContext& context);

// One INT 21h function other than the few dos_interrupt answers itself; false when not served.
bool dos_file_services(CpuContext& context, uint8_t ah);

// One INT 31h function; false when not served.
bool dpmi_services(CpuContext& context);

// A DOS path as the guest path mapping sees it: the drive (0 = A:) and the path on it, without a
// drive or leading separator, "." and ".." resolved (".." stops at the top).
struct DosPath {
    uint8_t drive = 0;
    std::string path;
    bool operator==(const DosPath&) const = default;
};

// Never fails: a relative path is taken from the drive's current folder.
DosPath dos_path_to_host(const DosState& dos, std::string_view guest_path);

// The find-first filter of one folder entry: the entry as a result when its name matches the
// pattern (and a folder only when folders are wanted). Names the game couldn't use again (more
// than 12 characters, or a character above U+00FF) never match.
std::optional<FindMatch> dos_find_matches(const sys::FolderEntry& entry, std::string_view pattern,
                                          bool folders_wanted);

// One part (base or extension) of a DOS wildcard: "?" takes any character or none, "*" the rest.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

} // namespace recomp
