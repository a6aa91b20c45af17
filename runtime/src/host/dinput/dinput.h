#pragma once

#include "cpu/types.h"

namespace recomp {

// The one export of "dinput.dll" (DirectInputCreateA(hinst, version, out, outer)); the import
// resolver matches it itself.
void DirectInputCreateA(CpuContext& context);

} // namespace recomp
