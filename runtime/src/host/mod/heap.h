#pragma once

#include "cpu/context.h"

#include <cstdint>

namespace recomp {

// The guest heap at 0x20000000..0x5FFFFFFF. Blocks are 16-byte aligned behind a 16-byte header
// (rounded size, requested size); freed blocks are reused only by requests of the same rounded
// size, last freed first. A heap that cannot hold a new block stops the game with
// "the game's heap is full".
inline constexpr uint32_t guest_heap_limit = 0x60000000;

uint32_t guest_alloc(CpuContext& context, uint32_t size);

// Address 0 is ignored; any other address is taken as a block of this heap without checks.
void guest_free(CpuContext& context, uint32_t address);

// The size the last allocation of the block asked for.
uint32_t guest_block_size(CpuContext& context, uint32_t address);

} // namespace recomp
