#pragma once

#include "cpu/types.h"

#include <cstdint>
#include <string_view>

namespace recomp {

// The MCI and mixer names that the "audio.dll" table forwards to; nullptr for any other name.
HostHandler resolve_audio_dll_import(std::string_view name);

// mciGetErrorStringA(mcierr, text, size).
void mciGetErrorStringA(CpuContext& context);

// Plays the compact-disc track of the profile's track table whose guest test holds.
void start_cd_track(CpuContext& context, uint32_t first_track, uint32_t last_track);

} // namespace recomp
