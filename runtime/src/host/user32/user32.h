#pragma once

#include "cpu/context.h"
#include "cpu/types.h"
#include "host/kernel32/kernel32.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace recomp {

// The "user32.dll" name table; nullptr for a name it doesn't have.
HostHandler match_user32_import(std::string_view name);

// Every name of the table, for the tests that hold it against the system's own declarations.
// wsprintfA, the one C-convention function, counts no argument words.
std::span<const ImportEntry> user32_imports();

namespace user32 {

// OemKeyScan: the set-1 scan code of the character's key in the low word, 1 in the high word
// when Shift makes it; 0xFFFFFFFF for a character no unshifted key gives.
uint32_t oem_key_scan(CpuContext& context, uint32_t oem_char);

} // namespace user32

} // namespace recomp
