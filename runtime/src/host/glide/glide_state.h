#pragma once

#include "host/glide/draw_queue.h"
#include "host/glide/render_state.h"
#include "host/glide/texture.h"
#include "host/glide_gl/glide_gl_state.h"
#include "host/pool/pool.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace recomp {

inline constexpr uint32_t glide_screen_width = 640;
inline constexpr uint32_t glide_screen_height = 480;

// The software back end's pixels around the cursor, saved at a back-buffer write unlock of a
// frame with 3D: rows of width pixels from (x, y) on.
struct CursorSave {
    uint64_t x = 0;
    uint64_t y = 0;
    uint64_t width = 0;
    std::vector<uint32_t> pixels;
};

// The OpenGL back end's saved cursor rectangle, in host pixels.
struct GlCursorRect {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const GlCursorRect&) const = default;
};

// The open Glide state; the HostState holds none until the first grSstWinOpen. current is the
// back buffer being drawn, 1 - current the front buffer that presentation shows; picture_count
// rises with every new front picture.
struct GlideState {
    // The software back end's colour buffers (0x00RRGGBB, rows top first) and depth buffer (w),
    // width x height each; empty with the OpenGL back end.
    std::array<std::vector<uint32_t>, 2> images;
    std::vector<float> depth;
    std::vector<TextureAllocation> allocations; // indexed by allocation id
    std::optional<uint32_t> texture_source;
    std::unordered_map<uint32_t, std::shared_ptr<const GlideTexture>> textures;
    std::array<uint32_t, 256> palette{}; // 0x00RRGGBB
    RenderState render;
    std::vector<RasterCommand> commands;
    std::vector<QueuedTriangle> triangles;
    CursorSave cursor_save;
    std::optional<GlideGl> gl; // none: the software back end draws
    std::optional<std::vector<uint32_t>> base_picture;
    uint64_t last_swap = 0; // nanoseconds on the HostState's clock
    WorkerPool pool;
    uint64_t scale = 1;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t current = 0;
    uint64_t swap_count = 0;
    uint64_t picture_count = 0;
    // Read by the script's frame-rate report, which sets the four floats back to 0.
    double draw_seconds = 0.0; // time spent flushing triangles
    double lfb_seconds = 0.0;  // time spent in frame-buffer locks and write unlocks
    double lfb_locks = 0.0;    // frame-buffer locks
    double longest_swap = 0.0; // longest time between two swaps, in seconds
    std::optional<GlCursorRect> gl_cursor_rect;
    uint32_t lfb_address = 0;
    bool frame_has_3d = false;
    bool gl_base_ready = false;
    bool base_applied = false;
    bool cursor_saved = false; // this frame saved the cursor area
};

} // namespace recomp
