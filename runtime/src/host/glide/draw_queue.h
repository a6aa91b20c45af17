#pragma once

#include "host/glide/render_state.h"
#include "host/glide/texture.h"

#include <array>
#include <cstdint>
#include <memory>

namespace recomp {

// The host copy of the used fields of a guest vertex; x and y in guest pixels, colours 0..255.
struct GlideVertex {
    float x = 0.0f;
    float y = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
    float oow = 0.0f;
    float sow = 0.0f;
    float tow = 0.0f;
};

// The state shared by consecutive queued triangles; texture is null for untextured drawing.
struct RasterCommand {
    std::shared_ptr<const GlideTexture> texture;
    RenderState state;
};

// A triangle waiting for the next flush: an index into the commands and the vertices in the
// order the game gave them.
struct QueuedTriangle {
    uint32_t command = 0;
    std::array<GlideVertex, 3> vertices{};
};

} // namespace recomp
