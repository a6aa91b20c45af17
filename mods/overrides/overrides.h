#pragma once

#include "cpu/context.h"
#include "cpu/types.h"

#include <cstdint>
#include <span>
#include <string_view>

// The host functions that stand in single guest functions of the two releases, and the table
// that registers them. The profile places the table after the generated ones, so that each row
// replaces the translation at its address; the translations that an override wraps stay
// reachable through replaced_function.
namespace recomp {

inline constexpr uint32_t dos_fix_routine_address = 0x1032614;
inline constexpr uint32_t soundlib_startup_address = 0x108D630;

// Runs the DOS release's routine at 0x1032614, then sets the byte at 0x10EF352 when the byte at
// 0x1105E6A is not 0.
void dos_release_fix(CpuContext& context);

// The sound library's start-up routine, which the replacement does not need: answers 0 and
// returns by the C convention.
void soundlib_startup_stub(CpuContext& context);

// The 31 sound-library entry points of the DOS release, each handing the context to the
// system's replacement of that routine.
extern std::span<FunctionTableEntry const> const soundlib_forwarders;

// Every override of both releases, in guest address order within each release.
extern std::span<FunctionTableEntry const> const override_functions;

// False when the mod's name equals, byte for byte, one of the run's switched-off mods.
bool mod_enabled(CpuContext& context, std::string_view name);

} // namespace recomp
