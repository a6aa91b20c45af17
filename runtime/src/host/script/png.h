#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace recomp {

// Writes an 8-bit RGB PNG (3 bytes a pixel, rows top first, packed) in stored deflate blocks, so
// identical pictures give identical files. The file is written in one go, replacing any old one.
// A failure prints "couldn't write {path}: {reason}" on standard output, leaves no partial file
// and answers false; callers report the picture as saved only on true. Missing pixel bytes are
// written as black.
bool write_png(const std::filesystem::path& path, uint32_t width, uint32_t height,
               std::span<const uint8_t> pixels);

// The checksums of the file format, exposed for the tests and benchmarks.
uint32_t png_crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);
uint32_t png_adler32(std::span<const uint8_t> bytes);

} // namespace recomp
