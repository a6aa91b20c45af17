#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace recomp {

// Writes an 8-bit RGB PNG (3 bytes a pixel, rows top first, packed) in stored deflate blocks, so
// identical pictures give identical files. The file is written in one go, replacing any old one.
// A failure prints "couldn't write {path}: {reason}" on standard output, leaves no partial file
// and answers false; callers report the picture as saved only on true. Missing pixel bytes are
// written as black.
bool write_png(const std::filesystem::path& path, uint32_t width, uint32_t height,
               std::span<const uint8_t> pixels);

// Whether a picture name from a script stays a file of the output folder: no "/", "\" or ":",
// which would name another folder or a drive. An empty name is plain (the file ".png").
bool is_plain_picture_name(std::string_view name);

// Why write_png isn't asked to write a picture whose name isn't plain.
inline constexpr std::string_view not_plain_picture_name = "the name isn't a plain file name";

// The checksums of the file format, exposed for the tests and benchmarks.
uint32_t png_crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);
uint32_t png_adler32(std::span<const uint8_t> bytes);

} // namespace recomp
