#pragma once

#include "cpu/types.h"

#include <string_view>

namespace recomp {

// The "gdi32.dll" name table; nullptr for a name it doesn't have.
HostHandler match_gdi32_import(std::string_view name);

} // namespace recomp
