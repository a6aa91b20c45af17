#pragma once

#include "host/glide/draw_queue.h"

#include <cstdint>

namespace recomp {

struct CpuContext;
struct GlideState;

// The guest's vertex record: 60 bytes, the used fields at fixed offsets.
inline constexpr uint32_t gr_vertex_size = 60;

// Polygons with more vertices than this are neither read nor queued.
inline constexpr uint32_t largest_polygon = 65536;

// The used fields of the guest vertex at address, with Glide's snapping bias taken off x and y.
GlideVertex read_gr_vertex(CpuContext& context, uint32_t address);

// Appends one triangle with the current state and texture, sharing the last command when both
// are unchanged.
void queue_triangle(GlideState& glide, const GlideVertex& a, const GlideVertex& b,
                    const GlideVertex& c);

// Draws and empties the queue with whichever back end the state has.
void flush_glide_batch(CpuContext& context, GlideState& glide);

} // namespace recomp
