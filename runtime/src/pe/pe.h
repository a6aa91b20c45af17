#pragma once

#include "pe/guest_image.h"

#include <cstdint>
#include <optional>
#include <span>

namespace recomp {

// A 32-bit x86 PE file as a guest image at its own ImageBase, or nothing when the bytes are not
// one. Strict about headers and sections, lenient about table entries that point outside.
std::optional<GuestImage> parse_pe(std::span<uint8_t const> file);

// parse_pe, else parse_le; nothing when neither accepts the bytes.
std::optional<GuestImage> parse_image(std::span<uint8_t const> file);

// Moves the image to another base in place, patching every relocation site inside the image.
void rebase_image(GuestImage& image, uint32_t new_base);

} // namespace recomp
