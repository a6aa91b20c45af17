#pragma once

#include <array>
#include <cstdint>

namespace velmar {

// The window icon: 64 x 64 RGBA pixels, top row first.
extern std::array<uint8_t, 64 * 64 * 4> const window_icon;

} // namespace velmar
