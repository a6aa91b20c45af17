#pragma once

#include "cpu/types.h"

#include <string_view>

namespace recomp {

// The "dplayx.dll" name table, by ordinal: a DirectPlay whose network functions fail and whose
// lobby says the game was not started by a lobby.
HostHandler match_dplayx_import(std::string_view name);

} // namespace recomp
