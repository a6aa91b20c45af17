#pragma once

#include "cpu/types.h"

#include <string_view>

namespace recomp {

// The "comctl32.dll" name table: the common-controls set-up (ordinal 17) and two image-list
// functions, which only answer.
HostHandler match_comctl32_import(std::string_view name);

} // namespace recomp
