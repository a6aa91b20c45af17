/*
 * Drives the emulated heap, global memory, virtual memory, thread-local storage and interlocked
 * handlers with raw argument words, then checks the answer together with guest memory and host
 * state. The steps inside a test build on one another: a freed block is expected back from the
 * next fitting request, and the virtual memory table advances one shared address from row to row.
 * Flags and error codes are the numeric Windows values.
 */
#include "handler_fixture.h"

#include "host/mod/heap.h"

namespace recomp {
namespace {

class Memory : public testing::HandlerTest {
protected:
    // Passes 1 as the heap handle, as the direct HeapSize, HeapFree and HeapReAlloc calls below
    // do.
    uint32_t heap_alloc(uint32_t flags, uint32_t size) {
        return k32("HeapAlloc", {1, flags, size});
    }
};

// Sizes 24 and 20 both round up to 32, which is why the block freed at 24 bytes can serve the
// request for 20.
TEST_F(Memory, HeapBlocksAreReusedAndZeroedOnRequest) {
    uint32_t block = heap_alloc(0, 24);
    fill_guest(context, block, 0xAB, 24);
    EXPECT_EQ(k32("HeapSize", {1, 0, block}), 24u);
    EXPECT_EQ(k32("HeapFree", {1, 0, block}), 1u);
    EXPECT_EQ(heap_alloc(0, 20), block);
    EXPECT_EQ(read_u8(context, block + 19), 0xABu) << "a reused block keeps its bytes";
    k32("HeapFree", {1, 0, block});
    // Flag 8 is HEAP_ZERO_MEMORY. It clears the 20 requested bytes and no more, so byte 20 still
    // holds 0xAB from the first fill.
    EXPECT_EQ(heap_alloc(8, 20), block);
    EXPECT_EQ(bytes_at(block, 20), std::string(20, '\0'));
    EXPECT_EQ(read_u8(context, block + 20), 0xABu);
    EXPECT_EQ(k32("HeapSize", {1, 0, heap_alloc(0, 0)}), 0u);
    EXPECT_EQ(k32("HeapFree", {1, 0, 0}), 1u);
}

TEST_F(Memory, HeapReAllocMovesUnlessInPlaceOnly) {
    uint32_t block = heap_alloc(0, 100);
    for (uint32_t i = 0; i < 100; ++i)
        write_u8(context, block + i, static_cast<uint8_t>(i));
    // Even a shrink moves when in-place is not demanded: the first 40 bytes are copied to a new
    // block and the old one becomes free for the next request of 100.
    uint32_t smaller = k32("HeapReAlloc", {1, 0, block, 40});
    EXPECT_NE(smaller, block);
    EXPECT_EQ(read_u8(context, smaller + 39), 39u);
    EXPECT_EQ(heap_alloc(0, 100), block) << "the old block was freed";

    // Growing from 40 to 100 with the zero flag keeps the 40 old bytes and clears the 60 after
    // them.
    uint32_t grown = k32("HeapReAlloc", {1, 8, smaller, 100});
    EXPECT_EQ(read_u8(context, grown + 39), 39u);
    EXPECT_EQ(bytes_at(grown + 40, 60), std::string(60, '\0'));

    // In place only: a size within the block's 16-byte rounding keeps it, a larger one fails.
    uint32_t fixed = heap_alloc(0, 20);
    // Byte 25 is past the requested 20 but inside the rounded 32, so a stray value there shows
    // whether growing in place really clears bytes 20 to 31.
    write_u8(context, fixed + 25, 0x11);
    EXPECT_EQ(k32("HeapReAlloc", {1, 0x18, fixed, 32}), fixed);
    EXPECT_EQ(k32("HeapSize", {1, 0, fixed}), 32u);
    EXPECT_EQ(read_u8(context, fixed + 25), 0u) << "the grown part is zeroed";
    // 33 bytes would need 48 after rounding, so the call answers 0 and the block keeps its size of
    // 32.
    EXPECT_EQ(k32("HeapReAlloc", {1, 0x10, fixed, 33}), 0u);
    EXPECT_EQ(k32("HeapSize", {1, 0, fixed}), 32u);
    EXPECT_EQ(k32("HeapReAlloc", {1, 0x10, fixed, 4}), fixed);
    EXPECT_EQ(k32("HeapSize", {1, 0, fixed}), 4u);
}

TEST_F(Memory, GlobalBlocks) {
    uint32_t block = k32("GlobalAlloc", {0, 24});
    fill_guest(context, block, 0xCD, 24);
    EXPECT_EQ(k32("GlobalFree", {block}), 0u);
    EXPECT_EQ(k32("GlobalAlloc", {0, 24}), block);
    EXPECT_EQ(bytes_at(block, 24), std::string(24, '\0')) << "global blocks always start zeroed";
    EXPECT_EQ(k32("GlobalLock", {block}), block);
    EXPECT_EQ(k32("GlobalHandle", {block}), block);

    // GlobalUnlock answers 0 both for failure and for a block that is no longer locked. Only a
    // last error of 0 tells them apart, so the stale 7 has to be cleared.
    host.last_error = 7;
    EXPECT_EQ(k32("GlobalUnlock", {block}), 0u);
    EXPECT_EQ(host.last_error, 0u);

    write_u8(context, block, 0x42);
    EXPECT_EQ(k32("GlobalReAlloc", {block, 64, 0x80}), block) << "GMEM_MODIFY keeps the block";
    EXPECT_EQ(read_u8(context, block), 0x42u);
    EXPECT_EQ(k32("GlobalReAlloc", {block, 64, 0x80 | 0x2}), block);
    // Without GMEM_MODIFY the size counts: the block moves, its 24 bytes are copied and the 40 new
    // ones are zero. A null block, as in the next call, acts as a fresh allocation.
    uint32_t moved = k32("GlobalReAlloc", {block, 64, 0x2});
    EXPECT_NE(moved, block);
    EXPECT_EQ(read_u8(context, moved), 0x42u);
    EXPECT_EQ(bytes_at(moved + 24, 40), std::string(40, '\0'));
    uint32_t fresh = k32("GlobalReAlloc", {0, 64, 0});
    EXPECT_EQ(bytes_at(fresh, 64), std::string(64, '\0'));
}

// The rows must run in order because they share host.virtual_alloc_next. Sizes round up to 64 KB,
// so 0x10001 bytes move it from 0x60020000 to 0x60040000. A request with its own address is
// granted there and leaves it alone, unless the range passes 2^32. The region ends at 0x6FC00000:
// 0x0FC00000 bytes from 0x60040000 would overshoot and fail, while 0x0FBC0000 fit exactly.
TEST_F(Memory, VirtualAllocHandsOutAlignedRegionsBelowTheStack) {
    struct Case {
        uint32_t address, size, answer, next_after;
    };
    const Case cases[] = {
        {0, 0x1000, 0x60000000, 0x60010000},
        {0, 0x10000, 0x60010000, 0x60020000},
        {0, 0x10001, 0x60020000, 0x60040000},
        {0, 0, 0x60040000, 0x60040000},
        {0x00500000, 0x1000, 0x00500000, 0x60040000},
        {0xFFFF0000, 0x20000, 0, 0x60040000},
        {0, 0x0FC00000, 0, 0x60040000},
        {0, 0x0FBC0000, 0x60040000, 0x6FC00000},
        {0, 1, 0, 0x6FC00000},
        {0, 0, 0x6FC00000, 0x6FC00000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(k32("VirtualAlloc", {c.address, c.size, 0x1000, 4}), c.answer)
            << std::hex << c.address << " " << c.size;
        EXPECT_EQ(host.virtual_alloc_next, c.next_after) << std::hex << c.size;
    }
    EXPECT_EQ(k32("VirtualFree", {0x60000000, 0, 0x8000}), 1u);
}

TEST_F(Memory, ThreadLocalSlotsAndInterlockedCounts) {
    EXPECT_EQ(k32("TlsAlloc", {}), 0u);
    EXPECT_EQ(k32("TlsAlloc", {}), 1u);
    host.last_error = 9;
    // Zero is also a legal slot value, so a successful read clears the last error to tell it from
    // a failure.
    EXPECT_EQ(k32("TlsGetValue", {1}), 0u);
    EXPECT_EQ(host.last_error, 0u);
    EXPECT_EQ(k32("TlsSetValue", {1, 0x1234}), 1u);
    EXPECT_EQ(k32("TlsGetValue", {1}), 0x1234u);
    EXPECT_EQ(k32("TlsFree", {1}), 1u);
    // Freed slot 1 is not handed out again; numbering goes on at 2.
    EXPECT_EQ(k32("TlsAlloc", {}), 2u);

    constexpr uint32_t counter = 0x00100000;
    struct Case {
        std::string_view function;
        uint32_t before, after;
    };
    // Counts wrap at 32 bits in both directions, and the handler returns the new value, the same
    // one it leaves in memory.
    const Case cases[] = {{"InterlockedDecrement", 1, 0},
                          {"InterlockedDecrement", 0, 0xFFFFFFFF},
                          {"InterlockedIncrement", 0xFFFFFFFF, 0},
                          {"InterlockedIncrement", 41, 42}};
    for (const auto& c : cases) {
        write_u32(context, counter, c.before);
        EXPECT_EQ(k32(c.function, {counter}), c.after);
        EXPECT_EQ(read_u32(context, counter), c.after);
    }
}

TEST_F(Memory, UnknownTlsSlotStopsTheGame) {
    EXPECT_DEATH(k32("TlsGetValue", {3}), "TLS slot 3");
}

} // namespace
} // namespace recomp
