/*
 * Guest memory is handed out by moving heap_next upwards, unless a freed block of the same rounded
 * size can be reused. The header in front of each block carries its rounded size, by which
 * guest_free picks the free list, and the requested size, which guest_block_size answers. Blocks
 * are never split, merged or cleared.
 */
#include "host/mod/heap.h"

#include "cpu/memory.h"
#include "host/mod/host_state.h"
#include "sys/fatal.h"

namespace recomp {

namespace {

constexpr uint32_t header_size = 16;

} // namespace

uint32_t guest_alloc(CpuContext& context, uint32_t size) {
    HostState& host = *context.host;
    // In 64 bits, so that a size near 2^32 counts as not fitting instead of wrapping to a small
    // block.
    uint64_t rounded = (uint64_t(size == 0 ? 1 : size) + 15) & ~uint64_t(15);

    if (rounded <= UINT32_MAX) {
        auto list = host.heap_free_lists.find(static_cast<uint32_t>(rounded));
        if (list != host.heap_free_lists.end() && !list->second.empty()) {
            uint32_t address = list->second.back();
            list->second.pop_back();
            // Only the requested size changes on reuse; the rounded size at address - 16 is
            // already right, since it chose this list.
            write_u32(context, address - 12, size);
            return address;
        }
    }

    uint64_t header = host.heap_next;
    // A request for 20 bytes rounds to 32 and moves heap_next by 48, header included. A block that
    // would end exactly at the limit is refused too.
    if (header + header_size + rounded >= guest_heap_limit)
        sys::fatal_error("the game's heap is full");
    write_u32(context, static_cast<uint32_t>(header), static_cast<uint32_t>(rounded));
    write_u32(context, static_cast<uint32_t>(header + 4), size);
    host.heap_next = static_cast<uint32_t>(header + header_size + rounded);
    return static_cast<uint32_t>(header + header_size);
}

void guest_free(CpuContext& context, uint32_t address) {
    if (address == 0)
        return;
    uint32_t rounded = read_u32(context, address - 16);
    context.host->heap_free_lists[rounded].push_back(address);
}

uint32_t guest_block_size(CpuContext& context, uint32_t address) {
    return read_u32(context, address - 12);
}

} // namespace recomp
