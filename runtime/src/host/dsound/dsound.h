#pragma once

#include "cpu/types.h"

namespace recomp {

// The one export of "dsound.dll" (DirectSoundCreate(guid, out, outer)); the import resolver
// matches it itself.
void DirectSoundCreate(CpuContext& context);

} // namespace recomp
