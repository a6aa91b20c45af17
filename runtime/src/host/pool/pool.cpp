#include "host/pool/pool.h"

namespace recomp {

// No worker threads yet: every job runs on the caller alone.
WorkerPool new_worker_pool(uint64_t) {
    return {};
}

void run_on_pool(const WorkerPool&, void* data, PoolJob job) {
    job(data);
}

} // namespace recomp
