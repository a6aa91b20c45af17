#pragma once

#include "cpu/types.h"

#include <string_view>

namespace recomp {

// The "winmm.dll" name table: the MIDI output and stream functions and the multimedia-timer
// pair. Everything else, timeGetTime included, has no handler.
HostHandler match_winmm_import(std::string_view name);

} // namespace recomp
