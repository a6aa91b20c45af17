/*
 * Runs one job at a time on a set of parked threads plus the caller. run_on_pool publishes a pass
 * in the shared PoolRecord and wakes the workers; each copies the job, runs it unlocked and counts
 * itself off in pending. PassEnd holds the caller until that count is zero, so no pass overlaps
 * the next.
 */
#include "host/pool/pool.h"

#include "sys/fatal.h"
#include "sys/platform.h"

#include <algorithm>
#include <fmt/format.h>

namespace recomp {

namespace {

// Waits, in its destructor, until every worker has finished the pass, so that no worker is still
// running on the caller's data once run_on_pool leaves, even by an exception from the caller's
// own run.
class PassEnd {
public:
    explicit PassEnd(PoolRecord& pool) : m_pool(pool) {}
    PassEnd(const PassEnd&) = delete;
    PassEnd& operator=(const PassEnd&) = delete;
    ~PassEnd() {
        std::unique_lock lock(m_pool.lock);
        // The condition variable also announces new passes, so only the count under the lock tells
        // that this one is over.
        m_pool.signal.wait(lock, [&] { return m_pool.pending == 0; });
        m_pool.pass.reset();
    }

private:
    PoolRecord& m_pool;
};

} // namespace

uint64_t pool_workers_for(uint64_t participants) {
    // Capping comes first: 300 participants become 256, which gives 255 workers.
    participants = std::min(participants, max_pool_threads);
    return participants <= 1 ? 0 : participants - 1;
}

WorkerPool new_worker_pool(uint64_t participants) {
    WorkerPool pool{std::make_shared<PoolRecord>(), pool_workers_for(participants)};
    for (uint64_t i = 0; i < pool.workers; ++i) {
        // Each thread holds its own reference to the record, which thus outlives every WorkerPool
        // that is let go.
        auto failure =
            sys::start_detached_thread([record = pool.record] { pool_worker_loop(record); });
        if (failure)
            sys::fatal_error(fmt::format("failed to spawn thread: {}", *failure));
    }
    return pool;
}

WorkerPool reuse_or_new_worker_pool(const WorkerPool* running, uint64_t participants) {
    if (running && running->record && running->workers == pool_workers_for(participants))
        return *running;
    return new_worker_pool(participants);
}

void run_on_pool(const WorkerPool& pool, void* data, PoolJob job) {
    if (pool.workers == 0) {
        job(data);
        return;
    }
    PoolRecord& record = *pool.record;
    {
        std::lock_guard lock(record.lock);
        record.pass = PoolPass{data, job};
        ++record.generation;
        record.pending = pool.workers;
    }
    record.signal.notify_all();
    // Declared before the caller's own run, so that an exception from the job still waits for the
    // workers.
    PassEnd end(record);
    job(data);
}

void pool_worker_loop(std::shared_ptr<PoolRecord> shared) {
    PoolRecord& pool = *shared;
    uint64_t seen = 0;
    for (;;) {
        PoolPass pass;
        {
            std::unique_lock lock(pool.lock);
            pool.signal.wait(lock, [&] { return pool.generation != seen; });
            pass = *pool.pass;
            // No generation can be missed, since the next pass waits for this worker. A thread
            // that starts late still has 0 here and joins the first pass.
            seen = pool.generation;
        }
        pass.job(pass.data);
        bool last = false;
        {
            std::lock_guard lock(pool.lock);
            last = --pool.pending == 0;
        }
        // Parked workers wait on the same signal, so waking a single thread could miss the caller.
        if (last)
            pool.signal.notify_all();
    }
}

} // namespace recomp
