#pragma once

#include "cpu/types.h"

#include <string_view>

namespace recomp {

// The "msvfw32.dll" name table: the four DrawDib functions.
HostHandler match_msvfw32_import(std::string_view name);

} // namespace recomp
