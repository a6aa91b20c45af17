/*
 * Checks the guest heap, which hands out blocks upwards from heap_next and takes a freed block
 * again for a later request of the same rounded size. Tests read the size word in front of a block
 * and set heap_next directly to reach the end of the area.
 */
#include "machine_fixture.h"

#include "host/mod/heap.h"

namespace recomp {
namespace {

using testing::MachineTest;

using HeapTest = MachineTest;

TEST_F(HeapTest, BlocksAreRoundedAndBumped) {
    struct Case {
        uint32_t size, address, heap_next;
    };
    // Each block follows a 16-byte header, and sizes round up to 16, with 0 taking 16 as well.
    // Size 17 starts with heap_next at 0x20000040: the block is at 0x20000050, takes 32 bytes and
    // ends at 0x20000070.
    Case cases[] = {
        {0, 0x20000010, 0x20000020},
        {16, 0x20000030, 0x20000040},
        {17, 0x20000050, 0x20000070},
        {1, 0x20000080, 0x20000090},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guest_alloc(ctx(), c.size), c.address) << c.size;
        EXPECT_EQ(host->heap_next, c.heap_next) << c.size;
        EXPECT_EQ(read_u32(ctx(), c.address - 16), c.heap_next - c.address) << "rounded size";
        EXPECT_EQ(guest_block_size(ctx(), c.address), c.size);
    }
}

TEST_F(HeapTest, FreedBlocksServeOnlyTheirRoundedSizeLastFreedFirst) {
    uint32_t block = guest_alloc(ctx(), 24);
    guest_free(ctx(), block);
    uint32_t larger = guest_alloc(ctx(), 40);
    EXPECT_NE(larger, block);
    EXPECT_EQ(guest_alloc(ctx(), 20), block);
    EXPECT_EQ(guest_block_size(ctx(), block), 20u);

    uint32_t a = guest_alloc(ctx(), 100);
    uint32_t b = guest_alloc(ctx(), 112);
    guest_free(ctx(), a);
    guest_free(ctx(), b);
    guest_free(ctx(), 0);
    // Sizes 97, 100 and 112 all round to 112, so b, freed last, comes back before a.
    EXPECT_EQ(guest_alloc(ctx(), 97), b);
    EXPECT_EQ(guest_alloc(ctx(), 112), a);
    uint32_t fresh = guest_alloc(ctx(), 112);
    EXPECT_EQ(fresh, host->heap_next - 112);
}

TEST_F(HeapTest, ReuseSucceedsWhenTheBumpAreaIsUsedUp) {
    uint32_t block = guest_alloc(ctx(), 64);
    guest_free(ctx(), block);
    // A header placed here would already end at 0x60000000, so only the freed block can serve the
    // request.
    host->heap_next = 0x5FFFFFF0;
    EXPECT_EQ(guest_alloc(ctx(), 50), block);
}

using HeapDeathTest = MachineTest;

TEST_F(HeapDeathTest, FullHeapStops) {
    struct Case {
        uint32_t heap_next, size;
    };
    // The end of the new block would reach 0x60000000; sizes near 2^32 don't wrap to small ones.
    Case cases[] = {
        {0x5FFFFFE0, 16},         {0x5FFFFF00, 0xF0},       {0x20000000, 0x40000000},
        {0x20000000, 0xFFFFFFF1}, {0x20000000, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        host->heap_next = c.heap_next;
        EXPECT_DEATH(guest_alloc(ctx(), c.size), "the game's heap is full") << c.size;
    }
    host->heap_next = 0x5FFFFFD0;
    EXPECT_EQ(guest_alloc(ctx(), 16), 0x5FFFFFE0u) << "a block that ends below the limit fits";
}

} // namespace
} // namespace recomp
