#include "host/audio/mixer.h"

namespace recomp {

void mix_audio_tick(CpuContext&) {}

} // namespace recomp
