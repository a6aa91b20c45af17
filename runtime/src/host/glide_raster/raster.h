#pragma once

#include "host/glide/draw_queue.h"
#include "host/pool/pool.h"

#include <cstdint>
#include <span>
#include <vector>

namespace recomp {

// Draws every queued triangle, in queue order, into the back image (0x00RRGGBB) and the depth
// buffer (w), both width x height host pixels, then empties both lists, keeping their storage.
// The image is cut into bands of rows that the pool's workers and the caller draw at once; the
// picture is the same for any number of workers.
void flush_raster(std::vector<RasterCommand>& commands, std::vector<QueuedTriangle>& triangles,
                  std::span<uint32_t> image, std::span<float> depth, const WorkerPool& pool,
                  uint64_t width, uint64_t height, uint64_t scale);

} // namespace recomp
