#pragma once

namespace recomp {

struct CpuContext;

// One tick of the mixer: mixes what real time asks for into the output stream. No sound source
// is mixed yet.
void mix_audio_tick(CpuContext& context);

} // namespace recomp
