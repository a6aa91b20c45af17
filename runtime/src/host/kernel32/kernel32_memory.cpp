// kernel32's heap, global, virtual-memory, thread-local and interlocked functions. Every heap and
// global block comes from the one guest heap; the guest has one thread, so nothing here locks.
#include "host/kernel32/kernel32.h"

#include "cpu/memory.h"
#include "host/kernel32/guest_files.h"
#include "host/mod/heap.h"
#include "host/mod/host_state.h"
#include "sys/fatal.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

namespace recomp::kernel32 {

namespace {

constexpr uint32_t heap_zero_memory = 0x8;
constexpr uint32_t heap_realloc_in_place_only = 0x10;
constexpr uint32_t gmem_modify = 0x80;
// The upper limit for virtual_alloc's regions; none may reach past this address.
constexpr uint32_t stack_region_start = 0x6FC00000;

// The word 16 bytes below a block holds the room it really has, and the word 12 bytes below holds
// the size last asked for. Both offsets must agree with the guest heap's block header.
uint32_t rounded_block_size(CpuContext& context, uint32_t block) {
    return read_u32(context, block - 16);
}

void set_requested_size(CpuContext& context, uint32_t block, uint32_t size) {
    write_u32(context, block - 12, size);
}

// Goes through a host buffer, so the two ranges may overlap.
void copy_guest_block(CpuContext& context, uint32_t to, uint32_t from, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    copy_from_guest(context, from, bytes);
    copy_to_guest(context, to, bytes);
}

// Hands out a reference so that reading and writing share one bounds check. Use it at once: a
// later tls_alloc grows the list and may move the slots.
uint32_t& tls_slot(CpuContext& context, uint32_t index) {
    auto& slots = context.host->tls_slots;
    if (index >= slots.size())
        sys::fatal_error(fmt::format("the game used TLS slot {} that TlsAlloc never gave", index));
    return slots[index];
}

} // namespace

uint32_t heap_alloc(CpuContext& context, uint32_t, uint32_t flags, uint32_t size) {
    uint32_t block = guest_alloc(context, size);
    if (flags & heap_zero_memory)
        fill_guest(context, block, 0, size);
    return block;
}

uint32_t heap_free(CpuContext& context, uint32_t, uint32_t, uint32_t block) {
    guest_free(context, block);
    return 1;
}

uint32_t heap_size(CpuContext& context, uint32_t, uint32_t, uint32_t block) {
    return guest_block_size(context, block);
}

uint32_t heap_re_alloc(CpuContext& context, uint32_t, uint32_t flags, uint32_t block,
                       uint32_t size) {
    uint32_t old_size = guest_block_size(context, block);
    if (flags & heap_realloc_in_place_only) {
        // The block may only change its size within what it already has; it never moves.
        uint32_t room = rounded_block_size(context, block);
        // Say a block was asked for with 20 bytes and has room for 32. Growing to 28 keeps its
        // address and, if asked, clears bytes 20 to 27; growing to 40 answers 0 and leaves the
        // block as it was.
        if (size > room)
            return 0;
        if ((flags & heap_zero_memory) && size > old_size)
            fill_guest(context, block + old_size, 0, size - old_size);
        set_requested_size(context, block, size);
        return block;
    }
    uint32_t moved = guest_alloc(context, size);
    // Clearing comes before the copy, so the old contents land on top and only the bytes past the
    // old size stay zero.
    if (flags & heap_zero_memory)
        fill_guest(context, moved, 0, size);
    copy_guest_block(context, moved, block, std::min(size, old_size));
    // The old block is freed last, because the copy still reads from it.
    guest_free(context, block);
    return moved;
}

uint32_t global_alloc(CpuContext& context, uint32_t, uint32_t size) {
    uint32_t block = guest_alloc(context, size);
    // Cleared whatever the flags say. The handle given back is the block's own address.
    fill_guest(context, block, 0, size);
    return block;
}

// GlobalFree answers 0 for success, where HeapFree answers 1.
uint32_t global_free(CpuContext& context, uint32_t block) {
    guest_free(context, block);
    return 0;
}

uint32_t global_re_alloc(CpuContext& context, uint32_t block, uint32_t size, uint32_t flags) {
    // GMEM_MODIFY changes only the block's attributes, which these blocks don't have.
    if (flags & gmem_modify)
        return block;
    uint32_t moved = guest_alloc(context, size);
    fill_guest(context, moved, 0, size);
    // Block 0 makes this a plain allocation. Otherwise the smaller of the two sizes is copied and
    // the old block freed after it.
    if (block != 0) {
        copy_guest_block(context, moved, block, std::min(size, guest_block_size(context, block)));
        guest_free(context, block);
    }
    return moved;
}

uint32_t global_unlock(CpuContext& context, uint32_t) {
    // 0 with no error: the block is unlocked, so `while (GlobalUnlock(h));` ends.
    context.host->last_error = 0;
    return 0;
}

uint32_t virtual_alloc(CpuContext& context, uint32_t address, uint32_t size, uint32_t, uint32_t) {
    // A given address is answered unchanged, as when a guest commits part of a region it reserved.
    // The sum is made in 64 bits so it can't wrap: 0xFFFF0000 + 0x10000 just fits, one byte more
    // fails.
    if (address != 0) {
        if (uint64_t{address} + size > 0x100000000ull)
            return fail_with(context, error_invalid_parameter);
        return address;
    }
    uint32_t region = context.host->virtual_alloc_next;
    // The next region starts on a 64 KiB boundary, as on Windows: 0x10000000 with size 0x1234
    // moves it to 0x10010000. It is stored only after the limit check, so a failed request uses up
    // no addresses.
    uint64_t next = (uint64_t{region} + size + 0xFFFF) & ~uint64_t{0xFFFF};
    if (uint64_t{region} + size > stack_region_start)
        return fail_with(context, error_not_enough_memory);
    context.host->virtual_alloc_next = static_cast<uint32_t>(next);
    return region;
}

uint32_t tls_alloc(CpuContext& context) {
    auto& slots = context.host->tls_slots;
    slots.push_back(0);
    return static_cast<uint32_t>(slots.size() - 1);
}

uint32_t tls_get_value(CpuContext& context, uint32_t index) {
    uint32_t value = tls_slot(context, index);
    // TlsGetValue clears the last error on success, so that a guest can tell a stored 0 from a
    // failure.
    context.host->last_error = 0;
    return value;
}

uint32_t tls_set_value(CpuContext& context, uint32_t index, uint32_t value) {
    tls_slot(context, index) = value;
    return 1;
}

// Answers the new value, as the decrement does, so a reference count that drops to 0 is seen by
// its caller. Both wrap at 32 bits.
uint32_t interlocked_increment(CpuContext& context, uint32_t address) {
    uint32_t value = read_u32(context, address) + 1;
    write_u32(context, address, value);
    return value;
}

uint32_t interlocked_decrement(CpuContext& context, uint32_t address) {
    uint32_t value = read_u32(context, address) - 1;
    write_u32(context, address, value);
    return value;
}

} // namespace recomp::kernel32
