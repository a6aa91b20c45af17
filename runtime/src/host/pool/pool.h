#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace recomp {

// One job: every participant calls it once with the caller's data. The job shares its work out
// itself, and the data lives in the caller's frame for the whole of run_on_pool.
using PoolJob = void (*)(void* data);

// The job of one pass.
struct PoolPass {
    void* data{nullptr};
    PoolJob job{nullptr};
};

// A fork-join pool: the game thread starts a pass, every worker and the game thread run its job,
// and the pass ends when all of them have. Everything here is touched under lock only, and the
// lock is never held while a job runs.
struct PoolRecord {
    std::mutex lock;
    std::optional<PoolPass> pass;   // the current pass's job; none between passes
    uint64_t generation{0};         // passes started
    uint64_t pending{0};            // workers that haven't finished the current pass
    std::condition_variable signal; // both "a pass started" and "the workers are done"
};

// The pool as its owner keeps it: the record it shares with its workers and how many there are.
struct WorkerPool {
    std::shared_ptr<PoolRecord> record;
    uint64_t workers{0};
};

// Participants beyond this are not started, whatever the count asked for.
inline constexpr uint64_t max_pool_threads = 256;

// The workers a pool for n participants has: n - 1 (none for n <= 1), n capped as above.
uint64_t pool_workers_for(uint64_t participants);

// A pool for n participants, the caller being one of them: its workers are started unnamed, with
// the system's default stack, and detached. A thread that can't start is fatal.
WorkerPool new_worker_pool(uint64_t participants);

// The running pool when it has the workers that n participants need, else a new one. Workers of a
// pool that is let go stay parked for the rest of the process, so reopening with the same count
// must not start more.
WorkerPool reuse_or_new_worker_pool(const WorkerPool* running, uint64_t participants);

// Runs the job on every worker and on the calling thread; returns once all have finished. Only one
// thread may start passes on a pool.
void run_on_pool(const WorkerPool& pool, void* data, PoolJob job);

// The same for a callable that lives in the caller's frame.
template <typename Job>
void run_on_pool(const WorkerPool& pool, Job& job) {
    run_on_pool(pool, &job, [](void* data) { (*static_cast<Job*>(data))(); });
}

// The body of every worker thread; it never returns.
[[noreturn]] void pool_worker_loop(std::shared_ptr<PoolRecord> record);

} // namespace recomp
