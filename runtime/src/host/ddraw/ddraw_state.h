#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace recomp {

struct DdrawSurface {};
struct DdrawPalette {};

// The DirectDraw region: surfaces and palettes by guest object address, the two instants of
// frame pacing (nanoseconds on the monotonic clock), the frame buffers, and the guest addresses
// of the five interface vtables once they are built (0 before). The DrawDib picture is the last
// frame drawn through DrawDibDraw, 640 x 480 RGB565; none until the game draws one.
struct DdrawState {
    std::unordered_map<uint32_t, DdrawSurface> surfaces;
    std::unordered_map<uint32_t, DdrawPalette> palettes;
    uint64_t last_flip_ns = 0;
    uint64_t last_present_ns = 0;
    std::vector<uint16_t> frame_buffer;
    std::optional<std::vector<uint16_t>> dib_frame;
    uint32_t direct_draw_vtable = 0;
    uint32_t direct_draw2_vtable = 0;
    uint32_t surface_vtable = 0;
    uint32_t clipper_vtable = 0;
    uint32_t palette_vtable = 0;
};

} // namespace recomp
