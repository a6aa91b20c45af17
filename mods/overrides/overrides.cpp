/*
 * Gives the compile-time override rows their run-time views, and holds the small host functions
 * that wrap or replace guest routines, along with the test for switched-off mods.
 */
#include "mods/overrides/overrides.h"

#include "cpu/memory.h"
#include "host/mod/host_state.h"
#include "loader/game_start.h"
#include "sys/fatal.h"

#include <algorithm>
#include <fmt/format.h>

namespace recomp {

std::span<FunctionTableEntry const> const soundlib_forwarders{overrides_detail::forwarder_rows};
std::span<FunctionTableEntry const> const override_functions{overrides_detail::override_rows};

void dos_release_fix(CpuContext& context) {
    TranslatedFunction translation = replaced_function(dos_fix_routine_address);
    if (!translation)
        sys::fatal_error(fmt::format("there is no translation of the routine at {:#x} to wrap",
                                     dos_fix_routine_address));
    translation(context);
    // Tested after the routine has run, so a value it has just written counts.
    if (read_u8(context, 0x1105E6A) != 0)
        write_u8(context, 0x10EF352, 1);
}

void soundlib_startup_stub(CpuContext& context) {
    context.eax = 0;
    // Only the return address is popped; any arguments stay on the guest stack for the caller to
    // remove.
    context.return_target = read_u32(context, context.esp);
    context.esp += 4;
}

bool mod_enabled(CpuContext& context, std::string_view name) {
    auto const& off = context.host->switched_off_mods;
    // With an empty list none_of is true, so every mod counts as enabled.
    return std::none_of(off.begin(), off.end(),
                        [&](std::string const& entry) { return entry == name; });
}

} // namespace recomp
