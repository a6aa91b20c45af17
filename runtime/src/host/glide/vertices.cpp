/*
 * Reads guest vertices, collects triangles into commands that share texture and render state, and
 * passes the whole queue to a back end on a flush. Queuing draws nothing, so whoever reads, clears
 * or swaps the buffers has to flush first to keep the guest's order.
 */
#include "host/glide/vertices.h"

#include "cpu/memory.h"
#include "host/glide/glide_state.h"
#include "host/glide_gl/glide_gl.h"
#include "host/glide_raster/raster.h"
#include "host/mod/host_state.h"

#include <utility>

namespace recomp {

namespace {

// Glide programs add this to screen coordinates to snap them; values past half of it carry it.
constexpr float snap_bias = 786432.0f;
constexpr float snap_threshold = 393216.0f;

// A biased 786532.5 comes back as 100.5, while a plain 639 is under the threshold and stays as it
// is.
float unbiased(float coordinate) {
    return coordinate >= snap_threshold ? coordinate - snap_bias : coordinate;
}

} // namespace

GlideVertex read_gr_vertex(CpuContext& context, uint32_t address) {
    GlideVertex vertex;
    vertex.x = unbiased(read_f32(context, address));
    vertex.y = unbiased(read_f32(context, address + 4));
    vertex.r = read_f32(context, address + 12);
    vertex.g = read_f32(context, address + 16);
    vertex.b = read_f32(context, address + 20);
    vertex.a = read_f32(context, address + 28);
    vertex.oow = read_f32(context, address + 32);
    vertex.sow = read_f32(context, address + 36);
    vertex.tow = read_f32(context, address + 40);
    return vertex;
}

void queue_triangle(GlideState& glide, const GlideVertex& a, const GlideVertex& b,
                    const GlideVertex& c) {
    // Stays null when no source is set or nothing was downloaded there; the triangle is queued all
    // the same.
    std::shared_ptr<const GlideTexture> texture;
    if (glide.texture_source) {
        auto found = glide.textures.find(*glide.texture_source);
        if (found != glide.textures.end())
            texture = found->second;
    }
    // Only the last command is compared, which keeps drawing order: states A, B, A make three
    // commands.
    bool shares = !glide.commands.empty() && glide.commands.back().texture == texture &&
                  glide.commands.back().state == glide.render;
    if (!shares)
        glide.commands.push_back({std::move(texture), glide.render});
    // The index counts from the start of the queue, so commands and triangles have to be emptied
    // together.
    glide.triangles.push_back({static_cast<uint32_t>(glide.commands.size() - 1), {a, b, c}});
}

void flush_glide_batch(CpuContext& context, GlideState& glide) {
    if (glide.triangles.empty())
        return;
    glide.frame_has_3d = true;
    const HostClock& clock = context.host->clock;
    uint64_t start = clock.now_ns();
    if (glide.gl) {
        // The queue is moved out and then cleared, because a moved-from vector has no guaranteed
        // content. The local commands drop their texture references on leaving this block, after
        // the draw.
        std::vector<RasterCommand> commands = std::move(glide.commands);
        std::vector<QueuedTriangle> triangles = std::move(glide.triangles);
        glide.commands.clear();
        glide.triangles.clear();
        draw_triangles_gl(*glide.gl, glide.current, commands, triangles);
    } else {
        flush_raster(glide.commands, glide.triangles, glide.images[glide.current & 1], glide.depth,
                     glide.pool, glide.width, glide.height, glide.scale);
    }
    glide.draw_seconds += static_cast<double>(clock.now_ns() - start) / 1e9;
}

} // namespace recomp
