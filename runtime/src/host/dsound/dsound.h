#pragma once

#include "cpu/types.h"

#include <span>

namespace recomp {

// The one export of "dsound.dll" (DirectSoundCreate(guid, out, outer)); the import resolver
// matches it itself.
void DirectSoundCreate(CpuContext& context);

// The mixer's DirectSound step: adds every playing buffer with data into the stereo mix and
// answers the largest first-channel sample read, before volume and pan.
float mix_sound_buffers(CpuContext& context, std::span<float> mix);

} // namespace recomp
