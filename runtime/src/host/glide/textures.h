#pragma once

#include <cstdint>

namespace recomp {

struct CpuContext;
struct GlideState;

// A mip level's sides by Glide's rule: 256 >> lod on the longer side, the aspect code (0 for
// 8:1 wide .. 3 square .. 6 for 1:8 tall) giving the other. LODs above 8 count as 8.
struct LevelSize {
    uint64_t width = 1;
    uint64_t height = 1;
};
LevelSize level_size(uint32_t lod, uint32_t aspect);

// The bytes that a chain from large_lod to small_lod takes, rounded up to 8; 0 without levels.
uint32_t texture_memory_size(uint32_t small_lod, uint32_t large_lod, uint32_t aspect,
                             uint32_t format);

// Converts the guest's chain at data into 0xAARRGGBB levels and stores it under the key.
void download_mipmap(CpuContext& context, GlideState& glide, uint32_t key, uint32_t small_lod,
                     uint32_t large_lod, uint32_t aspect, uint32_t format, uint32_t data);

// Loads 256 palette entries (0x00RRGGBB) from data; textures already downloaded keep theirs.
void download_palette(CpuContext& context, GlideState& glide, uint32_t data);

} // namespace recomp
