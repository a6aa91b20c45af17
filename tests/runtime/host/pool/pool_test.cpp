/*
 * Checks a worker pool in which the calling thread takes part, so a pool for n participants starts
 * n - 1 workers. Each pass hands one job to run_on_pool, which runs it once on every participant
 * and returns, or lets the caller's exception out, only when the workers are done. The tests rely
 * on that wait: their jobs capture locals by reference, and the caller reads the results without
 * further locking. Other tests cover the limit on workers, the reuse of an open pool, and the
 * fatal exit when a thread can't start, which needs a child process.
 */
#include "host/pool/pool.h"

#include "runtime/host/pool/task_count.h"
#include "runtime/sys/child_process.h"

#include <atomic>
#include <chrono>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace recomp {
namespace {

using pool_test::settled_task_count;

struct ParticipantCase {
    uint64_t threads;
    uint64_t participants;
};

class PoolParticipants : public testing::TestWithParam<ParticipantCase> {};

TEST_P(PoolParticipants, EveryParticipantRunsEachJobOnce) {
    auto pool = new_worker_pool(GetParam().threads);
    // The caller is the participant that isn't counted here. Requests for 0 and 1 threads both
    // come to one participant and no worker.
    EXPECT_EQ(pool.workers, GetParam().participants - 1);
    std::mutex lock;
    std::multiset<std::thread::id> runners;
    auto job = [&] {
        std::lock_guard guard(lock);
        runners.insert(std::this_thread::get_id());
    };
    for (int pass = 0; pass < 3; ++pass) {
        runners.clear();
        run_on_pool(pool, job);
        // The multiset keeps repeats, so its size counts runs, while the set below counts threads.
        // Both have to match, or one thread could have run the job twice in place of another.
        EXPECT_EQ(runners.size(), GetParam().participants);
        EXPECT_EQ(runners.count(std::this_thread::get_id()), 1u);
        std::set<std::thread::id> distinct(runners.begin(), runners.end());
        EXPECT_EQ(distinct.size(), GetParam().participants);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, PoolParticipants,
                         testing::Values(ParticipantCase{0, 1}, ParticipantCase{1, 1},
                                         ParticipantCase{4, 4}),
                         [](const auto& info) { return fmt::format("n{}", info.param.threads); });

TEST(Pool, PassWaitsForASlowWorker) {
    auto pool = new_worker_pool(4);
    auto caller = std::this_thread::get_id();
    std::atomic<int> finished{0};
    auto job = [&] {
        // The caller skips the sleep and finishes first, so a count of 4 shows that run_on_pool
        // waited for the three slower workers.
        if (std::this_thread::get_id() != caller)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished.fetch_add(1);
    };
    run_on_pool(pool, job);
    EXPECT_EQ(finished.load(), 4);
}

TEST(Pool, ConsecutivePassesNeverOverlap) {
    auto pool = new_worker_pool(4);
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> pass_seen{0};
    int pass = 0;
    auto job = [&] {
        // The pass number is written by the caller between passes only.
        if (pass_seen.load() > pass)
            overlaps.fetch_add(1);
        running.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        running.fetch_sub(1);
    };
    for (pass = 0; pass < 20; ++pass) {
        pass_seen.store(pass);
        run_on_pool(pool, job);
        // A run that outlived its pass would still be counted here.
        EXPECT_EQ(running.load(), 0) << pass;
    }
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(Pool, TenThousandPassesInARow) {
    auto pool = new_worker_pool(4);
    std::atomic<uint64_t> runs{0};
    uint64_t plain_sum = 0;
    // The relaxed order is deliberate: it gives no ordering of its own, so the caller's view of
    // the count rests on the end of the pass. 10,000 passes of 4 participants make 40,000.
    auto job = [&] { runs.fetch_add(1, std::memory_order_relaxed); };
    for (int pass = 0; pass < 10'000; ++pass) {
        run_on_pool(pool, job);
        // The caller reads what the pass wrote with no further synchronisation.
        plain_sum = runs.load(std::memory_order_relaxed);
    }
    EXPECT_EQ(plain_sum, 40'000u);
}

TEST(Pool, CallerWaitsForTheWorkersWhenItsOwnRunThrows) {
    auto pool = new_worker_pool(3);
    auto caller = std::this_thread::get_id();
    std::atomic<int> finished{0};
    auto job = [&] {
        if (std::this_thread::get_id() == caller)
            throw std::runtime_error("the caller's run failed");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        finished.fetch_add(1);
    };
    // The exception may leave run_on_pool only after both sleeping workers are done, because they
    // still use the job and the counter on this stack frame.
    EXPECT_THROW(run_on_pool(pool, job), std::runtime_error);
    EXPECT_EQ(finished.load(), 2);
    // The pool still runs passes after the failure.
    auto count = [&] { finished.fetch_add(1); };
    run_on_pool(pool, count);
    EXPECT_EQ(finished.load(), 5);
}

TEST(Pool, WorkersWriteDisjointDataTheCallerThenReads) {
    auto pool = new_worker_pool(15);
    std::vector<uint32_t> cells(15 * 1000);
    std::mutex lock;
    size_t next = 0;
    auto job = [&] {
        for (;;) {
            size_t unit;
            {
                // The lock covers only the choice of a unit. Each unit goes to one thread, which
                // then fills its own 1000 cells without the lock; unit 2, for instance, covers
                // cells 2000 to 2999. A fast thread may take several units and a slow one none.
                std::lock_guard guard(lock);
                if (next == 15)
                    return;
                unit = next++;
            }
            for (size_t i = 0; i < 1000; ++i)
                cells[unit * 1000 + i] = static_cast<uint32_t>(unit * 1000 + i);
        }
    };
    run_on_pool(pool, job);
    for (size_t i = 0; i < cells.size(); ++i)
        ASSERT_EQ(cells[i], i);
}

TEST(Pool, WorkerCountIsCappedAt256Threads) {
    // The cap of 256 includes the caller, which leaves 255 workers at most.
    EXPECT_EQ(pool_workers_for(255), 254u);
    EXPECT_EQ(pool_workers_for(256), 255u);
    EXPECT_EQ(pool_workers_for(1'000'000), 255u);
    EXPECT_EQ(pool_workers_for(UINT64_MAX), 255u);
}

TEST(Pool, ReopeningWithTheSameCountStartsNoThread) {
    auto first = reuse_or_new_worker_pool(nullptr, 5);
    EXPECT_EQ(first.workers, 4u);
    // The count is taken once it has settled, since workers may still be starting when the pool is
    // returned.
    size_t opened = settled_task_count();
    for (int open = 0; open < 5; ++open) {
        auto again = reuse_or_new_worker_pool(&first, 5);
        EXPECT_EQ(again.record, first.record);
        first = again;
    }
    EXPECT_EQ(settled_task_count(), opened);
    // 0 and 1 participants both need no worker, so they share a pool too.
    auto none = reuse_or_new_worker_pool(nullptr, 0);
    EXPECT_EQ(reuse_or_new_worker_pool(&none, 1).record, none.record);
    // Another count starts a pool of its own.
    auto other = reuse_or_new_worker_pool(&first, 3);
    EXPECT_NE(other.record, first.record);
    EXPECT_EQ(other.workers, 2u);
    // The first pool's workers are still there, and the pool for no workers added no thread, so
    // only the two new ones count.
    EXPECT_EQ(settled_task_count(), opened + 2);
}

// The process's mapped address space in bytes, from /proc/self/status.
uint64_t mapped_bytes() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        // The number after this label is in KiB. Without the label the result is 0.
        if (word == "VmSize:") {
            uint64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

TEST(Pool, AThreadThatCannotStartIsFatal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings don't live with a tight address-space limit";
#endif
    // The limit applies to a whole process, and lowering its hard part can't be undone without
    // privileges, so this runs in a child.
    auto result = run_in_child([] {
        // Room for the fatal report, none for another thread's stack.
        rlimit limit{};
        // 2 MiB above what is mapped now.
        limit.rlim_cur = limit.rlim_max = mapped_bytes() + (2u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return std::string("setrlimit failed");
        new_worker_pool(4);
        return std::string("the pool started");
    });
    EXPECT_TRUE(result.exited_with(101)) << result.output;
    EXPECT_NE(result.output.find("failed to spawn thread"), std::string::npos) << result.output;
}

} // namespace
} // namespace recomp
