#pragma once

#include "cpu/types.h"

#include <string_view>

namespace recomp {

// The "glide2x.dll" name table of decorated Glide 2 names ("grBufferSwap@4"); nullptr for a name
// it doesn't have.
HostHandler glide_export(std::string_view name);

} // namespace recomp
