#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace recomp {

// One surface object: its pixels are width x height x bytes_per_pixel bytes of guest memory,
// rows packed.
struct DirectDrawSurfaceRecord {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixels = 0;
    uint32_t back_surface = 0;
    uint32_t bytes_per_pixel = 2;
    uint16_t color_key = 0;
};

// One palette object: 256 entries of red, green and blue.
struct PaletteRecord {
    std::array<std::array<uint8_t, 3>, 256> entries{};
};

// A wide 8-bit picture for the wide capture: width x height palette indices, rows top first.
struct WideFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> indices;
};

// The DirectDraw region: surfaces and palettes by guest object address, the two instants of
// frame pacing (nanoseconds on the host clock), the frame buffers, and the guest addresses of the
// five interface vtables once they are built (0 before). The shared frame counter counts every
// Flip, DrawDibDraw and DOS display-start change; last_frame_time is when the last frame was
// counted and next_frame_due the last pacing target. converted_frame is the last ordinary
// picture made RGB565 here; the DrawDib picture is the last frame drawn through DrawDibDraw,
// 640 x 480 RGB565, none until the game draws one and again after every Flip.
struct DirectDrawState {
    std::vector<uint16_t> converted_frame;
    std::optional<std::vector<uint16_t>> dib_frame;
    std::optional<WideFrame> wide_frame;
    uint64_t last_frame_time = 0;
    uint64_t next_frame_due = 0;
    std::unordered_map<uint32_t, DirectDrawSurfaceRecord> surfaces;
    std::unordered_map<uint32_t, PaletteRecord> palettes;
    uint64_t frame_counter = 0;
    uint32_t primary_surface = 0;
    uint32_t ddraw_vtable = 0;
    uint32_t surface_vtable = 0;
    uint32_t clipper_vtable = 0;
    uint32_t palette_vtable = 0;
    uint32_t ddraw2_vtable = 0;
    uint32_t display_depth = 16;
    uint32_t primary_palette = 0;
};

} // namespace recomp
