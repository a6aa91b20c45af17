#pragma once

#include <cstdint>
#include <memory>

namespace recomp {

// The record that the game side and every worker share.
struct PoolRecord;

// One job: every participant calls it once with the caller's data.
using PoolJob = void (*)(void* data);

// A fork-join pool of workers minus one threads; the caller is the last participant.
struct WorkerPool {
    std::shared_ptr<PoolRecord> record;
    uint64_t workers = 0;
};

// A pool for n participants: n - 1 workers, none for n <= 1.
WorkerPool new_worker_pool(uint64_t participants);

// Runs the job on every worker and on the calling thread; returns when all have finished.
void run_on_pool(const WorkerPool& pool, void* data, PoolJob job);

} // namespace recomp
