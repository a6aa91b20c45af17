#pragma once

#include "pe/guest_image.h"

#include <cstdint>
#include <optional>
#include <span>

namespace recomp {

// The guest address where the lowest object of an LE image is placed.
inline constexpr uint32_t le_image_base = 0x1000000;

// An MZ-stubbed LE image as a guest image with its objects placed from le_image_base up and its
// internal fixups applied, or nothing when the bytes are not an LE image this loader accepts.
std::optional<GuestImage> parse_le(std::span<uint8_t const> file);

} // namespace recomp
