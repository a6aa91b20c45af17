#pragma once

#include "cpu/types.h"
#include "host/ddraw/ddraw_state.h"

#include <string_view>

namespace recomp {

// The DirectDraw region of a new HostState: empty maps and buffers, both instants read now.
DdrawState new_ddraw_state();

// The "ddraw.dll" name table beside the two creators that resolve_import matches itself; nullptr
// for a name it doesn't have.
HostHandler match_ddraw_import(std::string_view name);

// The two creators of "ddraw.dll", DirectDrawCreate(guid, out, outer) and
// DirectDrawCreateClipper(flags, out, outer); the import resolver matches them itself.
void DirectDrawCreate(CpuContext& context);
void DirectDrawCreateClipper(CpuContext& context);

} // namespace recomp
