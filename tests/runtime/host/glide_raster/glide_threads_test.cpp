// Glide's processor drawing through the exports with worker threads: the rasteriser and the LFB
// merge on a pool of 15, and reopening without piling up threads. Run under ThreadSanitizer.

#include "runtime/host/glide/glide_fixture.h"
#include "runtime/host/pool/task_count.h"

namespace recomp {
namespace {

using pool_test::settled_task_count;

class GlideThreads : public testing::GlideTest {
protected:
    void open_with(const char* threads) {
        setenv("RECOMP_THREADS", threads, 1);
        open();
    }

    // A fan of count triangles from the guest vertices at scratch, coloured by index.
    void queue_triangles(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            float x = static_cast<float>(i % 20) * 30;
            float y = static_cast<float>(i / 20) * 40;
            uint32_t at = scratch + 180 * (i % 64);
            vertex(at, x, y, static_cast<float>(i * 3 % 256), 100, 200);
            vertex(at + 60, x + 60, y + 5, 50, static_cast<float>(i % 256), 10);
            vertex(at + 120, x + 10, y + 80, 0, 0, 255);
            call("_grDrawTriangle@12", {at, at + 60, at + 120});
        }
    }

    void write_lfb_block() {
        call("_grLfbLock@24", {1, 1, 0, 0, 0, scratch + 0x20000});
        for (uint32_t y = 100; y < 300; ++y)
            for (uint32_t x = 50; x < 600; x += 2)
                write_u16(ctx(), glide().lfb_address + 2 * (y * 640 + x), 0x07E0);
        call("_grLfbUnlock@8", {1, 1});
    }
};

TEST_F(GlideThreads, DrawingAndTheLfbMergeGiveTheSamePictureOnFifteenThreads) {
    std::vector<uint32_t> pictures[2];
    const char* counts[] = {"1", "15"};
    for (int run = 0; run < 2; ++run) {
        setenv("RECOMP_SCALE", "2", 1);
        open_with(counts[run]);
        EXPECT_EQ(glide().pool.workers, run == 0 ? 0u : 14u);
        queue_triangles(150);
        write_lfb_block(); // flushes the queue first
        queue_triangles(40);
        call("_grBufferSwap@4", {1});
        pictures[run] = glide().images[1 - glide().current];
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(pictures[1][200 * 2 * glide().width + 100 * 2], 0x0000FF00u);
}

TEST_F(GlideThreads, ReopeningWithTheSameCountStartsNoThread) {
    open_with("6");
    size_t opened = settled_task_count();
    for (int again = 0; again < 5; ++again)
        open();
    EXPECT_EQ(settled_task_count(), opened);
    queue_triangles(100);
    call("_grBufferSwap@4", {1});
    // A different count starts the pool it needs.
    open_with("3");
    EXPECT_EQ(settled_task_count(), opened + 2);
}

} // namespace
} // namespace recomp
