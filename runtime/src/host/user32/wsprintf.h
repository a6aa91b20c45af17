#pragma once

#include "cpu/context.h"

#include <cstdint>

namespace recomp {

// The most wsprintfA and wvsprintfA write, the NUL included: the limit of the function the game
// was written against.
inline constexpr uint32_t wsprintf_buffer_size = 1024;

// Formats the guest format string at `format` with the 32-bit arguments from `arguments` on, and
// writes the text and a NUL at `out`. The text stops at 1,023 characters; answers its length.
uint32_t format_guest_printf(CpuContext& context, uint32_t out, uint32_t format,
                             uint32_t arguments);

} // namespace recomp
