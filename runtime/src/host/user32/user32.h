#pragma once

#include "cpu/types.h"

#include <cstdint>
#include <string_view>

namespace recomp {

// The "user32.dll" name table; nullptr for a name it doesn't have.
HostHandler match_user32_import(std::string_view name);

} // namespace recomp
