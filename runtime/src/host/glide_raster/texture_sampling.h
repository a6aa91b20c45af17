#pragma once

#include <cstdint>
#include <emmintrin.h>

// Texel fetches from one mip level of 0xAARRGGBB texels, width and height powers of two.
namespace recomp::glide_texture {

struct LevelView {
    const uint32_t* texels{nullptr};
    uint32_t width{1};
    uint32_t height{1};
};

// How a coordinate beyond the level is brought back: wrapped around it or clamped to its edge.
struct Addressing {
    bool clamp_s{false};
    bool clamp_t{false};
};

// A texel coordinate on one axis: clamped to the level, or wrapped around it.
inline uint32_t address(int32_t coordinate, uint32_t size, bool clamp) {
    if (!clamp)
        return static_cast<uint32_t>(coordinate) & (size - 1);
    if (coordinate < 0)
        return 0;
    return static_cast<uint32_t>(coordinate) > size - 1 ? size - 1
                                                        : static_cast<uint32_t>(coordinate);
}

// Texel coordinates in 1/256 texel, truncated toward zero; out of range saturates and NaN gives
// 0, where a plain conversion would be undefined.
inline int32_t fixed_coordinate(float texels) {
    float fixed = texels * 256.0f;
    if (fixed >= 2147483648.0f)
        return INT32_MAX;
    if (fixed >= -2147483648.0f)
        return static_cast<int32_t>(fixed);
    return fixed == fixed ? INT32_MIN : 0;
}

[[gnu::always_inline]] inline uint32_t sample_point(const LevelView& level, Addressing addressing,
                                                    float u, float v) {
    uint32_t iu = address(fixed_coordinate(u) >> 8, level.width, addressing.clamp_s);
    uint32_t iv = address(fixed_coordinate(v) >> 8, level.height, addressing.clamp_t);
    return level.texels[iv * level.width + iu];
}

// The bilinear mix of four texels with weights bx and by out of 256: top = mix(c00, c10, bx),
// bottom = mix(c01, c11, bx), then mix(top, bottom, by), where mix(p, q, k) is
// floor((p * (256 - k) + q * k) / 256) for each 8-bit channel. Each channel takes a 16-bit lane:
// a product is at most 255 * 256, and so is the sum of a pair.
[[gnu::always_inline]] inline uint32_t mix_four(uint32_t c00, uint32_t c10, uint32_t c01,
                                                uint32_t c11, uint32_t bx, uint32_t by) {
    const __m128i zero = _mm_setzero_si128();
    auto weights = [](uint32_t k) {
        return _mm_set_epi16(static_cast<short>(k), static_cast<short>(k), static_cast<short>(k),
                             static_cast<short>(k), static_cast<short>(256 - k),
                             static_cast<short>(256 - k), static_cast<short>(256 - k),
                             static_cast<short>(256 - k));
    };
    auto mix_pair = [](__m128i pair, __m128i weight) {
        __m128i products = _mm_mullo_epi16(pair, weight);
        return _mm_srli_epi16(_mm_add_epi16(products, _mm_srli_si128(products, 8)), 8);
    };
    __m128i across = weights(bx);
    __m128i top = mix_pair(
        _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(c10), static_cast<int>(c00)), zero),
        across);
    __m128i bottom = mix_pair(
        _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(c11), static_cast<int>(c01)), zero),
        across);
    __m128i mixed = mix_pair(_mm_unpacklo_epi64(top, bottom), weights(by));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(mixed, mixed)));
}

// The bilinear texel at coordinates in 1/256 texel, already moved by half a texel.
[[gnu::always_inline]] inline uint32_t bilinear_at(const LevelView& level, Addressing addressing,
                                                   int32_t fu, int32_t fv) {
    int32_t x0 = fu >> 8;
    int32_t y0 = fv >> 8;
    uint32_t bx = static_cast<uint32_t>(fu) & 255;
    uint32_t by = static_cast<uint32_t>(fv) & 255;
    // x0 + 1 can't overflow: the coordinate was shifted down by 8 bits.
    uint32_t left = address(x0, level.width, addressing.clamp_s);
    uint32_t right = address(x0 + 1, level.width, addressing.clamp_s);
    const uint32_t* top =
        level.texels + address(y0, level.height, addressing.clamp_t) * level.width;
    const uint32_t* bottom =
        level.texels + address(y0 + 1, level.height, addressing.clamp_t) * level.width;
    return mix_four(top[left], top[right], bottom[left], bottom[right], bx, by);
}

[[gnu::always_inline]] inline uint32_t sample_bilinear(const LevelView& level,
                                                       Addressing addressing, float u, float v) {
    return bilinear_at(level, addressing, fixed_coordinate(u - 0.5f), fixed_coordinate(v - 0.5f));
}

} // namespace recomp::glide_texture
