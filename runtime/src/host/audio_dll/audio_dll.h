#pragma once

#include "cpu/types.h"

#include <string_view>

namespace recomp {

// The "audio.dll" name table: the MCI and mixer names of the sound module, then
// mciGetErrorStringA.
HostHandler match_audio_dll_import(std::string_view name);

} // namespace recomp
