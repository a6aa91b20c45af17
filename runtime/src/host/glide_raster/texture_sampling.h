#pragma once

#include "host/audio/saturate.h"

#include <cstdint>

// Texel fetches from one mip level of 0xAARRGGBB texels, width and height powers of two.
namespace recomp::glide_texture {

struct LevelView {
    const uint32_t* texels{nullptr};
    uint32_t width{1};
    uint32_t height{1};
};

// A texel coordinate on one axis: clamped to the level, or wrapped around it.
inline int32_t address(int32_t coordinate, uint32_t size, bool clamp) {
    if (!clamp)
        return coordinate & static_cast<int32_t>(size - 1);
    if (coordinate < 0)
        return 0;
    int32_t last = static_cast<int32_t>(size - 1);
    return coordinate > last ? last : coordinate;
}

// Texel coordinates in 1/256 texel; a plain conversion of infinity or NaN is undefined.
inline int32_t fixed_coordinate(float texels) {
    return saturating_cast<int32_t>(texels * 256.0f);
}

inline uint32_t sample_point(const LevelView& level, float u, float v, bool clamp_s, bool clamp_t) {
    int32_t iu = address(fixed_coordinate(u) >> 8, level.width, clamp_s);
    int32_t iv = address(fixed_coordinate(v) >> 8, level.height, clamp_t);
    return level.texels[static_cast<uint32_t>(iv) * level.width + static_cast<uint32_t>(iu)];
}

// floor((p * (256 - k) + q * k) / 256) for each of the four 8-bit channels, two at a time: no
// channel's sum passes 255 * 256, so neither lane runs into the other.
inline uint32_t mix_texels(uint32_t p, uint32_t q, uint32_t k) {
    uint32_t keep = 256 - k;
    uint32_t red_blue = ((p & 0x00FF00FF) * keep + (q & 0x00FF00FF) * k) >> 8;
    uint32_t alpha_green = ((p >> 8) & 0x00FF00FF) * keep + ((q >> 8) & 0x00FF00FF) * k;
    return (red_blue & 0x00FF00FF) | (alpha_green & 0xFF00FF00);
}

inline uint32_t sample_bilinear(const LevelView& level, float u, float v, bool clamp_s,
                                bool clamp_t) {
    int32_t fu = fixed_coordinate(u - 0.5f);
    int32_t fv = fixed_coordinate(v - 0.5f);
    int32_t x0 = fu >> 8;
    int32_t y0 = fv >> 8;
    uint32_t bx = static_cast<uint32_t>(fu) & 255;
    uint32_t by = static_cast<uint32_t>(fv) & 255;
    // x0 + 1 can't overflow: the coordinate was shifted down by 8 bits.
    uint32_t left = static_cast<uint32_t>(address(x0, level.width, clamp_s));
    uint32_t right = static_cast<uint32_t>(address(x0 + 1, level.width, clamp_s));
    const uint32_t* top =
        level.texels + static_cast<uint32_t>(address(y0, level.height, clamp_t)) * level.width;
    const uint32_t* bottom =
        level.texels + static_cast<uint32_t>(address(y0 + 1, level.height, clamp_t)) * level.width;
    uint32_t upper = mix_texels(top[left], top[right], bx);
    uint32_t lower = mix_texels(bottom[left], bottom[right], bx);
    return mix_texels(upper, lower, by);
}

} // namespace recomp::glide_texture
