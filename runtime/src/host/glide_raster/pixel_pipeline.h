#pragma once

#include "host/glide/render_state.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

// What one covered pixel of a Glide triangle becomes on the processor: chroma key, the alpha and
// colour combine units, the alpha test, fog, blending with the stored pixel and the depth test.
// Channels are 32-bit floats from 0 to 255.
namespace recomp::glide_pixel {

struct Color {
    float r{0};
    float g{0};
    float b{0};
    float a{0};
};

// One command's state, with its packed colours taken apart once rather than per pixel.
struct PixelState {
    CombineUnit color;
    CombineUnit alpha;
    Color constant;             // constant colour, alpha from bits 31..24
    bool chroma_enabled{false}; // chroma key colour as whole numbers
    uint32_t chroma_r{0};
    uint32_t chroma_g{0};
    uint32_t chroma_b{0};
    uint32_t alpha_test{7};
    float alpha_reference{0};
    uint32_t fog_mode{0}; // already AND 3
    Color fog_color;
    std::array<uint8_t, 64> fog_table{};
    uint32_t blend_source{4};
    uint32_t blend_destination{0};
    bool depth_test{false};
    uint32_t depth_function{1};
    bool depth_mask{false};
    bool color_mask{true};
};

// 0x??RRGGBB as channels; alpha from bits 31..24.
inline Color unpack_color(uint32_t argb) {
    return {static_cast<float>((argb >> 16) & 0xFF), static_cast<float>((argb >> 8) & 0xFF),
            static_cast<float>(argb & 0xFF), static_cast<float>(argb >> 24)};
}

inline PixelState pixel_state_of(const RenderState& render) {
    PixelState state;
    state.color = render.color_combine;
    state.alpha = render.alpha_combine;
    state.constant = unpack_color(render.constant_color);
    state.chroma_enabled = render.chroma_enabled;
    state.chroma_r = (render.chroma_key >> 16) & 0xFF;
    state.chroma_g = (render.chroma_key >> 8) & 0xFF;
    state.chroma_b = render.chroma_key & 0xFF;
    state.alpha_test = render.alpha_test;
    state.alpha_reference = render.alpha_reference;
    state.fog_mode = render.fog_mode & 3;
    state.fog_color = unpack_color(render.fog_color);
    state.fog_table = render.fog_table;
    state.blend_source = render.blend_source;
    state.blend_destination = render.blend_destination;
    state.depth_test = render.depth_mode != 0;
    state.depth_function = render.depth_function;
    state.depth_mask = render.depth_mask;
    state.color_mask = render.color_mask;
    return state;
}

// Limits a value to lo..hi; NaN stays NaN, for the caller's conversion to take as 0.
inline float clamp_channel(float value, float low, float high) {
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

// A channel as its stored byte: clamped and truncated, NaN from guest colours giving 0.
inline uint32_t channel_byte(float value) {
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return static_cast<uint32_t>(value);
}

// One channel of a combine unit.
[[gnu::always_inline]] inline float combine_channel(const CombineUnit& unit, float local,
                                                    float other, float local_alpha,
                                                    float other_alpha, float texture_alpha) {
    float scale;
    switch (unit.factor) {
    case 0:
        scale = 0.0f;
        break;
    case 1:
        scale = local;
        break;
    case 2:
        scale = other_alpha;
        break;
    case 3:
        scale = local_alpha;
        break;
    case 4:
        scale = texture_alpha;
        break;
    case 9:
        scale = 255.0f - local;
        break;
    case 10:
        scale = 255.0f - other_alpha;
        break;
    case 11:
        scale = 255.0f - local_alpha;
        break;
    case 12:
        scale = 255.0f - texture_alpha;
        break;
    default:
        scale = 255.0f;
        break;
    }
    scale = scale / 255.0f;
    float value;
    switch (unit.function) {
    case 0:
        value = 0.0f;
        break;
    case 1:
        value = local;
        break;
    case 2:
        value = local_alpha;
        break;
    case 3:
        value = other * scale;
        break;
    case 4:
        value = other * scale + local;
        break;
    case 5:
        value = other * scale + local_alpha;
        break;
    case 6:
        value = (other - local) * scale;
        break;
    case 7:
        value = (other - local) * scale + local;
        break;
    case 8:
        value = (other - local) * scale + local_alpha;
        break;
    case 9:
        value = -local * scale;
        break;
    case 16:
        value = -local * scale + local;
        break;
    case 17:
        value = -local * scale + local_alpha;
        break;
    default:
        value = local;
        break;
    }
    value = clamp_channel(value, 0.0f, 255.0f);
    return unit.invert ? 255.0f - value : value;
}

inline bool alpha_test_passes(uint32_t test, float alpha, float reference) {
    switch (test) {
    case 0:
        return false;
    case 1:
        return alpha < reference;
    case 2:
        return alpha == reference;
    case 3:
        return alpha <= reference;
    case 4:
        return alpha > reference;
    case 5:
        return alpha != reference;
    case 6:
        return alpha >= reference;
    default:
        return true;
    }
}

// The software depth buffer holds w; the test compares the pixel's w with the stored one.
inline bool depth_test_passes(uint32_t function, float w, float stored) {
    switch (function) {
    case 0:
        return false;
    case 1:
        return w < stored;
    case 2:
        return w == stored;
    case 3:
        return w <= stored;
    case 4:
        return w > stored;
    case 5:
        return w != stored;
    case 6:
        return w >= stored;
    default:
        return true;
    }
}

// The depth of fog table entry k: four entries per power of two, at 8/8, 8/7, 8/6 and 8/5 of it.
inline constexpr std::array<float, 64> fog_entry_depths = [] {
    std::array<float, 64> made{};
    for (int k = 0; k < 64; ++k)
        made[k] = static_cast<float>(1u << (k / 4 + 3)) / static_cast<float>(8 - k % 4);
    return made;
}();

// The fog table's entry for a w of at least 1, found from its binary exponent and the top of its
// mantissa. An infinite w is beyond the last entry and NaN counts as the first.
inline int fog_table_index(float w) {
    if (std::isnan(w))
        return 0;
    if (std::isinf(w))
        return 62;
    uint32_t bits = std::bit_cast<uint32_t>(w);
    int power = static_cast<int>(bits >> 23) - 127; // w >= 1 is normal and positive
    float mantissa = std::bit_cast<float>((bits & 0x007FFFFF) | 0x3F800000);
    int step = (mantissa >= 8.0f / 7.0f) + (mantissa >= 8.0f / 6.0f) + (mantissa >= 8.0f / 5.0f);
    int index = 4 * power + step;
    return index < 0 ? 0 : (index > 62 ? 62 : index);
}

// The fog amount, 0..255, of the table for w.
[[gnu::always_inline]] inline float table_fog(const std::array<uint8_t, 64>& table, float w) {
    float depth = w < 1.0f ? 1.0f : w;
    int index = fog_table_index(depth);
    float near = fog_entry_depths[index];
    float far = fog_entry_depths[index + 1];
    float t = clamp_channel((depth - near) / (far - near), 0.0f, 1.0f);
    float low = table[index];
    float high = table[index + 1];
    return low + (high - low) * t;
}

// A blend factor; source and destination codes share one table but for codes 2, 6 and 15.
[[gnu::always_inline]] inline float blend_factor(uint32_t code, bool source, float alpha, float s,
                                                 float d) {
    switch (code) {
    case 0:
        return 0.0f;
    case 1:
        return alpha;
    case 2:
        return source ? d / 255.0f : s / 255.0f;
    case 5:
        return 1.0f - alpha;
    case 6:
        return source ? 1.0f - d / 255.0f : 1.0f - s / 255.0f;
    case 7:
        return 0.0f;
    case 15:
        return source ? 1.0f : s / 255.0f;
    default:
        return 1.0f;
    }
}

[[gnu::always_inline]] inline float blend_channel(const PixelState& state, float alpha, float s,
                                                  float d) {
    float source = blend_factor(state.blend_source, true, alpha, s, d);
    float destination = blend_factor(state.blend_destination, false, alpha, s, d);
    return clamp_channel(d * destination + s * source, 0.0f, 255.0f);
}

inline uint32_t pack_color(float r, float g, float b) {
    return channel_byte(r) << 16 | channel_byte(g) << 8 | channel_byte(b);
}

// The colour a pixel leaves, 0x00RRGGBB, from the iterated colour, the texel (0xAARRGGBB), w and
// the stored pixel; false when the chroma key or the alpha test drops it. The depth test is the
// caller's, done before the texel is fetched.
[[gnu::always_inline]] inline bool shade_pixel(const PixelState& state, const Color& iterated,
                                               uint32_t texel_argb, float w, uint32_t stored,
                                               uint32_t& result) {
    Color texel = unpack_color(texel_argb);
    if (state.chroma_enabled && ((texel_argb >> 16) & 0xFF) == state.chroma_r &&
        ((texel_argb >> 8) & 0xFF) == state.chroma_g && (texel_argb & 0xFF) == state.chroma_b)
        return false;

    const CombineUnit& alpha_unit = state.alpha;
    float local_a = alpha_unit.local == 1 ? state.constant.a : iterated.a;
    float other_a = alpha_unit.other == 1   ? texel.a
                    : alpha_unit.other == 2 ? state.constant.a
                                            : iterated.a;
    float alpha = combine_channel(alpha_unit, local_a, other_a, local_a, other_a, texel.a);
    if (!alpha_test_passes(state.alpha_test, alpha, state.alpha_reference))
        return false;

    const CombineUnit& color_unit = state.color;
    const Color& local = color_unit.local == 1 ? state.constant : iterated;
    const Color& other = color_unit.other == 1   ? texel
                         : color_unit.other == 2 ? state.constant
                                                 : iterated;
    float r = combine_channel(color_unit, local.r, other.r, local.a, other.a, texel.a);
    float g = combine_channel(color_unit, local.g, other.g, local.a, other.a, texel.a);
    float b = combine_channel(color_unit, local.b, other.b, local.a, other.a, texel.a);

    float fog = 0.0f;
    if (state.fog_mode == 2)
        fog = table_fog(state.fog_table, w);
    else if (state.fog_mode == 1)
        fog = iterated.a;
    float f = fog / 255.0f;
    if (f > 0.0f) {
        r = r + (state.fog_color.r - r) * f;
        g = g + (state.fog_color.g - g) * f;
        b = b + (state.fog_color.b - b) * f;
    }

    if (state.blend_source != 4 || state.blend_destination != 0) {
        float as = alpha / 255.0f;
        r = blend_channel(state, as, r, static_cast<float>((stored >> 16) & 0xFF));
        g = blend_channel(state, as, g, static_cast<float>((stored >> 8) & 0xFF));
        b = blend_channel(state, as, b, static_cast<float>(stored & 0xFF));
    }
    result = pack_color(r, g, b);
    return true;
}

} // namespace recomp::glide_pixel
