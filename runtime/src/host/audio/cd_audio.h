#pragma once

#include "cpu/types.h"

#include <cstdint>
#include <span>

namespace recomp {

// Plays track `first` of the profile's track table and the tracks after it up to, not
// including, `end` (64 bits, so that a range ending past track 0xFFFFFFFF does not wrap). When
// no file plays, the game gets MM_MCINOTIFY at once.
void start_cd_track(CpuContext& context, uint32_t first, uint64_t end);

// The highest track number among the track files of every row of the table; 0 when none.
uint32_t cd_track_count(CpuContext& context);

// The mixer's CD step: adds the playing track into the stereo mix and answers its peak.
float mix_cd_track(CpuContext& context, std::span<float> mix);

} // namespace recomp
