/*
 * Starts real threads and checks their stack size, their joining, the error for an impossible
 * stack and their first touches of shared guest memory. Thread::start answers either a thread or
 * an error text, so the tests look at which one they hold before taking it out. The threads write
 * into variables of the test that started them, which is why results are read only after join.
 */
#include "sys/guest_memory.h"
#include "sys/platform.h"

#include <alloca.h>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

namespace {

// 512 MiB.
constexpr std::size_t game_thread_stack = 0x20000000;

TEST(Thread, GameThreadReallyGetsItsStack) {
    std::optional<std::size_t> size;
    bool used_deep_stack = false;
    auto started = recomp::sys::Thread::start(game_thread_stack, [&] {
        size = recomp::sys::current_thread_stack_size();
        // Far more than a default 8 MiB stack holds; one byte in every 64 KiB keeps it cheap.
        constexpr std::size_t deep = 448u << 20;
        // Volatile, so the compiler can't drop writes that nothing seems to need.
        auto* bytes = static_cast<volatile char*>(alloca(deep));
        for (std::size_t at = 0; at < deep; at += 0x10000)
            bytes[at] = 1;
        // The loop's last step is 64 KiB below the end, so the final byte is touched separately.
        bytes[deep - 1] = 1;
        used_deep_stack = bytes[0] == 1;
    });
    // The message after << is evaluated only when the check fails, which is exactly when the
    // variant holds the text.
    ASSERT_TRUE(std::holds_alternative<recomp::sys::Thread>(started))
        << std::get<std::string>(started);
    auto thread = std::move(std::get<recomp::sys::Thread>(started));
    EXPECT_TRUE(thread.joinable());
    thread.join();
    EXPECT_FALSE(thread.joinable());
    ASSERT_TRUE(size.has_value());
    EXPECT_GE(*size, game_thread_stack);
    EXPECT_TRUE(used_deep_stack);
}

TEST(Thread, JoinSeesEverythingTheThreadsWrote) {
    // Sized in advance and never grown, so each thread can write its own element without a lock.
    std::vector<int> results(8);
    std::vector<recomp::sys::Thread> threads;
    for (int i = 0; i < 8; ++i) {
        auto started = recomp::sys::Thread::start(1 << 20, [&results, i] { results[i] = i * i; });
        ASSERT_TRUE(std::holds_alternative<recomp::sys::Thread>(started));
        threads.push_back(std::move(std::get<recomp::sys::Thread>(started)));
    }
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(results[i], i * i);
}

TEST(Thread, StackThatCannotBeHadIsTheSystemsError) {
    std::atomic<bool> ran{false};
    // 2^62 bytes is more than the address space can hold, so the start must fail and the function
    // must never run.
    auto started = recomp::sys::Thread::start(std::size_t(1) << 62, [&] { ran = true; });
    ASSERT_TRUE(std::holds_alternative<std::string>(started));
    EXPECT_FALSE(std::get<std::string>(started).empty());
    EXPECT_FALSE(ran);
}

TEST(Thread, ThreadsTouchingTheSameBlocksFirstAllGoOn) {
    // Both threads that fault on one uncommitted block commit it, and both continue.
    recomp::sys::set_guest_memory_mode(recomp::sys::GuestMemoryMode::CommitOnFault);
    auto* base = recomp::sys::reserve_guest_memory();
    constexpr std::uint32_t first_block = 0x30000000;
    constexpr int blocks = 64;
    constexpr int thread_count = 8;
    std::atomic<bool> go{false};
    std::atomic<int> nonzero_reads{0};
    std::vector<recomp::sys::Thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        // t is captured by value because the loop goes on changing it. The threads spin until go
        // is set, so that they reach the first block as close together as possible.
        auto started = recomp::sys::Thread::start(1 << 20, [&, t] {
            while (!go.load()) {
            }
            for (int b = 0; b < blocks; ++b) {
                // Each thread its own byte, all of them in the same blocks.
                auto* byte = base + first_block + b * 0x10000 + t * 64;
                if (*byte != 0)
                    ++nonzero_reads;
                *byte = static_cast<std::uint8_t>(t + 1);
            }
        });
        ASSERT_TRUE(std::holds_alternative<recomp::sys::Thread>(started));
        threads.push_back(std::move(std::get<recomp::sys::Thread>(started)));
    }
    go = true;
    for (auto& thread : threads)
        thread.join();
    // Each byte is read before its only writer writes it, so fresh memory must give 0.
    EXPECT_EQ(nonzero_reads.load(), 0);
    // A second commit that cleared a block would show here as a lost value: thread 3 leaves 4 at
    // offset 192 of every block.
    for (int b = 0; b < blocks; ++b) {
        for (int t = 0; t < thread_count; ++t)
            ASSERT_EQ(base[first_block + b * 0x10000 + t * 64], t + 1) << b << " " << t;
    }
}

} // namespace
