#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace recomp {

// One Glide buffer of the OpenGL back end: its framebuffer and colour texture names.
struct GlideFramebuffer {
    uint32_t framebuffer = 0;
    uint32_t color_texture = 0;
};

// The Glide OpenGL back end's objects that presentation reads.
struct GlideGl {
    std::array<GlideFramebuffer, 2> framebuffers{};
};

// The Glide state; closed at start. Presentation shows the front buffer, 1 - current: the
// colour texture of its framebuffer with the OpenGL back end, else its software image of
// width x height pixels 0x00RRGGBB, rows top first. picture_count rises with every new front
// picture.
struct GlideState {
    bool open = false;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t current = 0;
    uint64_t picture_count = 0;
    // Read by the script's frame-rate report, which sets the four floats back to 0.
    uint64_t swap_count = 0;   // buffer swaps since open
    double draw_seconds = 0.0; // time spent flushing triangles
    double lfb_seconds = 0.0;  // time spent in frame-buffer locks and write unlocks
    double lfb_locks = 0.0;    // frame-buffer locks
    double longest_swap = 0.0; // longest time between two swaps, in seconds
    std::array<std::vector<uint32_t>, 2> images;
    std::optional<GlideGl> gl;
};

} // namespace recomp
