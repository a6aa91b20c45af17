#pragma once

#include "cpu/types.h"
#include "host/kernel32/kernel32.h"

#include <span>
#include <string_view>

namespace recomp {

// The "gdi32.dll" name table; nullptr for a name it doesn't have.
HostHandler match_gdi32_import(std::string_view name);

// Every name of the table, for the tests that hold it against the system's own declarations.
std::span<const ImportEntry> gdi32_imports();

} // namespace recomp
