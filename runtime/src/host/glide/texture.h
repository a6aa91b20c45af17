#pragma once

#include <cstdint>
#include <vector>

namespace recomp {

// A texture key: the start address of grTexDownloadMipMap / grTexSource, or this bit with the
// allocation id for the utility calls.
inline constexpr uint32_t allocation_key_bit = 0x80000000;

// What one guTexAllocateMemory call recorded.
struct TextureAllocation {
    uint32_t small_lod = 0;
    uint32_t large_lod = 0;
    uint32_t aspect = 0;
    uint32_t format = 0;
    bool clamp_s = false;
    bool clamp_t = false;
    bool bilinear = false;
};

// One converted mip level: texels 0xAARRGGBB, width x height, rows top first.
struct MipLevel {
    std::vector<uint32_t> texels;
    uint64_t width = 0;
    uint64_t height = 0;
};

// A downloaded mip chain, the largest level first. The extents are the level-0 sides over the
// longer one (1.0 for the longer side). Shared by the texture map, queued commands and the
// OpenGL back end, and never changed after the download.
struct GlideTexture {
    std::vector<MipLevel> levels;
    float s_extent = 1.0f;
    float t_extent = 1.0f;
};

} // namespace recomp
