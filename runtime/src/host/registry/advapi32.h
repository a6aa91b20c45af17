#pragma once

#include "cpu/types.h"

#include <string_view>

namespace recomp {

// The "advapi32.dll" name table: the five registry functions, matched exactly.
HostHandler match_advapi32_import(std::string_view name);

} // namespace recomp
