#include "host/glide_raster/raster.h"

#include "host/mod/handler.h"

namespace recomp {

void flush_raster(std::vector<RasterCommand>&, std::vector<QueuedTriangle>&, std::span<uint32_t>,
                  std::span<float>, const WorkerPool&, uint64_t, uint64_t, uint64_t) {
    missing_service("the processor's 3D drawing");
}

} // namespace recomp
