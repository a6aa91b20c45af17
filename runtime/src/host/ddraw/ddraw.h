#pragma once

#include "cpu/types.h"
#include "host/ddraw/ddraw_state.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace recomp {

// The DirectDraw region of a new HostState: empty maps and buffers; new_host_state sets both
// instants from its clock.
DdrawState new_ddraw_state();

// The primary palette's entries when that palette is registered, else a grey ramp (i, i, i).
std::array<std::array<uint8_t, 3>, 256> palette_rgb(const DdrawState& state);

// The "ddraw.dll" name table beside the two creators that resolve_import matches itself; nullptr
// for a name it doesn't have.
HostHandler match_ddraw_import(std::string_view name);

// The two creators of "ddraw.dll", DirectDrawCreate(guid, out, outer) and
// DirectDrawCreateClipper(flags, out, outer); the import resolver matches them itself.
void DirectDrawCreate(CpuContext& context);
void DirectDrawCreateClipper(CpuContext& context);

} // namespace recomp
