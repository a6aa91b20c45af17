#include "host/glide_raster/raster.h"

#include "host/audio/saturate.h"
#include "host/glide_raster/pixel_pipeline.h"
#include "host/glide_raster/texture_sampling.h"
#include "sys/fatal.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <mutex>
#include <xmmintrin.h>

namespace recomp {

namespace {

using glide_pixel::Color;
using glide_pixel::PixelState;
using glide_texture::LevelView;

// From this many queued triangles on, the bands are shared out over the pool.
constexpr size_t pool_triangles = 64;
constexpr uint64_t bands_per_participant = 4;

// A command's state as the pixels need it, made once per flush on the calling thread.
struct PreparedCommand {
    PixelState pixel;
    // Null for an untextured command and for a texture without levels, which draws untextured.
    const GlideTexture* texture{nullptr};
    bool bilinear{false};
    bool clamp_s{false};
    bool clamp_t{false};
    // Plain decal: the texel's colour is stored as it is.
    bool decal{false};
    uint32_t cull_mode{0};
    ClipWindow clip;
};

// One unit of work: rows first_row .. first_row + rows - 1 of the image and the depth buffer.
// Pixel (x, y) is at (y - first_row) * width + x of both slices.
struct RasterBand {
    uint32_t* color{nullptr};
    float* depth{nullptr};
    uint64_t width{0};
    uint64_t first_row{0};
    uint64_t rows{0};
    float scale{1};
};

// What every participant reads during a pass; only the band list changes, under its lock.
struct RasterPass {
    std::mutex lock;
    std::vector<RasterBand> bands;
    const std::vector<PreparedCommand>* commands{nullptr};
    const std::vector<QueuedTriangle>* triangles{nullptr};
    uint64_t scale{1};
};

PreparedCommand prepare_command(const RasterCommand& command) {
    const RenderState& render = command.state;
    PreparedCommand prepared;
    prepared.pixel = glide_pixel::pixel_state_of(render);
    if (command.texture && !command.texture->levels.empty())
        prepared.texture = command.texture.get();
    prepared.bilinear = render.bilinear;
    prepared.clamp_s = render.clamp_s;
    prepared.clamp_t = render.clamp_t;
    const CombineUnit& color = render.color_combine;
    prepared.decal = prepared.texture && render.blend_source == 4 &&
                     render.blend_destination == 0 && color.function == 3 && color.factor == 8 &&
                     color.other == 1 && !color.invert && render.alpha_test == 7 &&
                     !render.chroma_enabled && (render.fog_mode & 3) == 0;
    prepared.cull_mode = render.cull_mode;
    prepared.clip = render.clip;
    return prepared;
}

// The level one triangle samples and the factors from its s/w, t/w to that level's texels.
struct TextureSetup {
    LevelView level;
    float su{1};
    float sv{1};
};

TextureSetup choose_level(const GlideTexture& texture, const QueuedTriangle& triangle,
                          double area) {
    const auto& v = triangle.vertices;
    float s[3], t[3];
    for (int k = 0; k < 3; ++k) {
        s[k] = v[k].sow / v[k].oow;
        t[k] = v[k].tow / v[k].oow;
    }
    float texture_area = (s[1] - s[0]) * (t[2] - t[0]) - (t[1] - t[0]) * (s[2] - s[0]);
    double ratio = std::fabs(static_cast<double>(texture_area)) * texture.s_extent *
                   texture.t_extent / std::fabs(area);
    if (std::isnan(ratio) || ratio < 1.0)
        ratio = 1.0;
    // An infinite ratio, from a vertex with oow 0, takes the smallest level.
    uint64_t level = saturating_cast<uint64_t>(std::floor(0.5 * std::log2(ratio)));
    level = std::min<uint64_t>(level, texture.levels.size() - 1);
    const MipLevel& first = texture.levels.front();
    const MipLevel& chosen = texture.levels[level];
    float longest = static_cast<float>(std::max(first.width, first.height)) / 256.0f;
    TextureSetup setup;
    setup.level = {chosen.texels.data(), static_cast<uint32_t>(chosen.width),
                   static_cast<uint32_t>(chosen.height)};
    setup.su = longest * static_cast<float>(chosen.width) / static_cast<float>(first.width);
    setup.sv = longest * static_cast<float>(chosen.height) / static_cast<float>(first.height);
    return setup;
}

// An attribute along a span: its value at the span's first pixel and its step per pixel.
struct Attribute {
    float start;
    float step;
    float at(float i) const { return start + i * step; }
};

Attribute attribute(const float weights[3], const float steps[3], float a0, float a1, float a2) {
    return {weights[0] * a0 + weights[1] * a1 + weights[2] * a2,
            steps[0] * a0 + steps[1] * a1 + steps[2] * a2};
}

struct SpanAttributes {
    Attribute r, g, b, a, oow, sow, tow;
};

// What a span's loop reads for every pixel, copied out of the command: the stores to the image and
// the depth buffer could otherwise alias it, and it would be read again every pixel.
struct SpanState {
    SpanState(const PreparedCommand& command, const TextureSetup& texture)
        : depth_test(command.pixel.depth_test), depth_function(command.pixel.depth_function),
          color_mask(command.pixel.color_mask), depth_mask(command.pixel.depth_mask),
          level(texture.level), addressing{command.clamp_s, command.clamp_t} {}

    bool depth_test;
    uint32_t depth_function;
    bool color_mask;
    bool depth_mask;
    LevelView level;
    glide_texture::Addressing addressing;
};

// The pixels of one span from the first on, left to right.
template <bool Textured, bool Decal, bool Bilinear>
void draw_pixels(const PreparedCommand& command, const TextureSetup& texture,
                 const SpanAttributes& at, uint32_t* color, float* depth, int64_t first,
                 int64_t count) {
    const PixelState state = command.pixel;
    const auto [depth_test, depth_function, color_mask, depth_mask, level, addressing] =
        SpanState(command, texture);
    const float su = texture.su;
    const float sv = texture.sv;
    const SpanAttributes a = at;
    for (int64_t i = first; i < count; ++i) {
        float step = static_cast<float>(i);
        float w = 1.0f / a.oow.at(step);
        if (depth_test && !glide_pixel::depth_test_passes(depth_function, w, depth[i]))
            continue;
        uint32_t texel = 0xFFFFFFFF;
        if constexpr (Textured) {
            float u = a.sow.at(step) * w * su;
            float v = a.tow.at(step) * w * sv;
            if constexpr (Bilinear)
                texel = glide_texture::sample_bilinear(level, addressing, u, v);
            else
                texel = glide_texture::sample_point(level, addressing, u, v);
        }
        if constexpr (Decal) {
            if (color_mask)
                color[i] = texel & 0x00FFFFFF;
        } else {
            Color iterated{a.r.at(step), a.g.at(step), a.b.at(step), a.a.at(step)};
            uint32_t result;
            if (!glide_pixel::shade_pixel(state, iterated, texel, w, color[i], result))
                continue;
            if (color_mask)
                color[i] = result;
        }
        if (depth_mask)
            depth[i] = w;
    }
}

// The depth test of four pixels at once, as a lane mask; the same comparisons as one at a time.
inline __m128 depth_passes(uint32_t function, __m128 w, __m128 stored) {
    switch (function) {
    case 0:
        return _mm_setzero_ps();
    case 1:
        return _mm_cmplt_ps(w, stored);
    case 2:
        return _mm_cmpeq_ps(w, stored);
    case 3:
        return _mm_cmple_ps(w, stored);
    case 4:
        return _mm_cmpgt_ps(w, stored);
    case 5:
        return _mm_cmpneq_ps(w, stored);
    case 6:
        return _mm_cmpge_ps(w, stored);
    default:
        return _mm_castsi128_ps(_mm_set1_epi32(-1));
    }
}

// fixed_coordinate for four lanes: the conversion answers 0x80000000 beyond its range and for
// NaN, which become the largest value and 0.
inline __m128i fixed_coordinates(__m128 texels) {
    __m128 fixed = _mm_mul_ps(texels, _mm_set1_ps(256.0f));
    __m128i converted = _mm_cvttps_epi32(fixed);
    __m128i too_big = _mm_castps_si128(_mm_cmpge_ps(fixed, _mm_set1_ps(2147483648.0f)));
    __m128i number = _mm_castps_si128(_mm_cmpord_ps(fixed, fixed));
    converted = _mm_or_si128(_mm_andnot_si128(too_big, converted),
                             _mm_and_si128(too_big, _mm_set1_epi32(INT32_MAX)));
    return _mm_and_si128(converted, number);
}

// The decal fast path with bilinear filtering, four pixels a step: every lane computes what the
// one-pixel loop does, in the same order of operations, so the picture is the same.
void draw_decal_span(const PreparedCommand& command, const TextureSetup& texture,
                     const SpanAttributes& at, uint32_t* color, float* depth, int64_t count) {
    const auto [depth_test, depth_function, color_mask, depth_mask, level, addressing] =
        SpanState(command, texture);
    const SpanAttributes a = at;
    const __m128 lane = _mm_set_ps(3, 2, 1, 0);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 step = _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), lane);
        auto value = [&](const Attribute& attribute) {
            return _mm_add_ps(_mm_set1_ps(attribute.start),
                              _mm_mul_ps(step, _mm_set1_ps(attribute.step)));
        };
        __m128 w = _mm_div_ps(one, value(a.oow));
        __m128 stored = _mm_loadu_ps(depth + i);
        __m128 pass = depth_test ? depth_passes(depth_function, w, stored)
                                 : _mm_castsi128_ps(_mm_set1_epi32(-1));
        int lanes = _mm_movemask_ps(pass);
        if (lanes == 0)
            continue;
        __m128 u = _mm_mul_ps(_mm_mul_ps(value(a.sow), w), _mm_set1_ps(texture.su));
        __m128 v = _mm_mul_ps(_mm_mul_ps(value(a.tow), w), _mm_set1_ps(texture.sv));
        alignas(16) int32_t fu[4], fv[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(fu), fixed_coordinates(_mm_sub_ps(u, half)));
        _mm_store_si128(reinterpret_cast<__m128i*>(fv), fixed_coordinates(_mm_sub_ps(v, half)));
        for (int k = 0; k < 4; ++k) {
            if (!(lanes & (1 << k)))
                continue;
            if (color_mask)
                color[i + k] =
                    glide_texture::bilinear_at(level, addressing, fu[k], fv[k]) & 0x00FFFFFF;
        }
        if (depth_mask)
            _mm_storeu_ps(depth + i, _mm_or_ps(_mm_and_ps(pass, w), _mm_andnot_ps(pass, stored)));
    }
    draw_pixels<true, true, true>(command, texture, a, color, depth, i, count);
}

using SpanDrawer = void (*)(const PreparedCommand&, const TextureSetup&, const SpanAttributes&,
                            uint32_t*, float*, int64_t);

template <bool Textured, bool Decal, bool Bilinear>
void draw_span(const PreparedCommand& command, const TextureSetup& texture,
               const SpanAttributes& at, uint32_t* color, float* depth, int64_t count) {
    draw_pixels<Textured, Decal, Bilinear>(command, texture, at, color, depth, 0, count);
}

SpanDrawer span_drawer(const PreparedCommand& command) {
    if (!command.texture)
        return draw_span<false, false, false>;
    if (command.bilinear)
        return command.decal ? draw_decal_span : draw_span<true, false, true>;
    return command.decal ? draw_span<true, true, false> : draw_span<true, false, false>;
}

int64_t clip_edge(uint32_t edge, uint64_t scale) {
    return static_cast<int64_t>(edge) * static_cast<int64_t>(scale);
}

void draw_triangle(const RasterPass& pass, const RasterBand& band, const QueuedTriangle& triangle) {
    const auto& v = triangle.vertices;
    float band_end = static_cast<float>(band.first_row + band.rows);
    float band_start = static_cast<float>(band.first_row);
    float min_y = std::min({v[0].y, v[1].y, v[2].y});
    float max_y = std::max({v[0].y, v[1].y, v[2].y});
    if (min_y * band.scale >= band_end || max_y * band.scale < band_start)
        return;

    double scale = band.scale;
    double X[3], Y[3];
    for (int k = 0; k < 3; ++k) {
        X[k] = static_cast<double>(v[k].x) * scale;
        Y[k] = static_cast<double>(v[k].y) * scale;
    }
    double area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0.0 || !std::isfinite(area))
        return;
    const PreparedCommand& command = (*pass.commands)[triangle.command];
    if ((command.cull_mode == 1 && area < 0) || (command.cull_mode == 2 && area > 0))
        return;

    // The area is finite, so every coordinate is; only huge ones need the saturation.
    int64_t left =
        std::max<int64_t>({saturating_cast<int32_t>(std::floor(std::min({X[0], X[1], X[2]}))),
                           clip_edge(command.clip.min_x, pass.scale), 0});
    int64_t right = std::min<int64_t>(
        {saturating_cast<int32_t>(std::ceil(std::max({X[0], X[1], X[2]}))),
         clip_edge(command.clip.max_x, pass.scale), static_cast<int64_t>(band.width)});
    int64_t top = std::max<int64_t>(
        {saturating_cast<int32_t>(std::floor(std::min({Y[0], Y[1], Y[2]}))),
         clip_edge(command.clip.min_y, pass.scale), static_cast<int64_t>(band.first_row)});
    int64_t bottom =
        std::min<int64_t>({saturating_cast<int32_t>(std::ceil(std::max({Y[0], Y[1], Y[2]}))),
                           clip_edge(command.clip.max_y, pass.scale),
                           static_cast<int64_t>(band.first_row + band.rows)});
    if (left >= right || top >= bottom)
        return;

    TextureSetup texture;
    if (command.texture)
        texture = choose_level(*command.texture, triangle, area);

    // Vertex k's weight is E_k / A, with E_k the edge function of the edge from vertex k + 1 to
    // vertex k + 2: a cross product that is exact for coordinates on a fine enough grid, so a
    // pixel centre on an edge gives exactly 0 and is drawn by both triangles that share the edge.
    // Dividing by A first would round it to either side.
    double step[3]; // of E_k per pixel along a row
    float step_f[3];
    double orientation = area < 0 ? -1.0 : 1.0;
    for (int k = 0; k < 3; ++k) {
        int from = (k + 1) % 3;
        int to = (k + 2) % 3;
        step[k] = -(Y[to] - Y[from]);
        step_f[k] = static_cast<float>(step[k] / area);
    }
    double px = static_cast<double>(left) + 0.5;
    int64_t last = right - left;
    SpanDrawer draw = span_drawer(command);

    for (int64_t y = top; y < bottom; ++y) {
        double py = static_cast<double>(y) + 0.5;
        double edge[3];
        int64_t begin = 0;
        int64_t end = last;
        bool empty = false;
        for (int k = 0; k < 3; ++k) {
            int from = (k + 1) % 3;
            int to = (k + 2) % 3;
            edge[k] = (X[to] - X[from]) * (py - Y[from]) - (Y[to] - Y[from]) * (px - X[from]);
            // Covered where the weight is at least 0: the edge function, turned to A's sign.
            double value = edge[k] * orientation;
            double slope = step[k] * orientation;
            if (slope > 0) {
                begin = std::max(begin, saturating_cast<int64_t>(std::ceil(-value / slope)));
            } else if (slope < 0) {
                int64_t before = saturating_cast<int64_t>(std::floor(value / -slope));
                if (before < end)
                    end = before + 1;
            } else if (value < 0) {
                empty = true;
            }
        }
        if (empty || begin >= end)
            continue;

        float weight[3];
        for (int k = 0; k < 3; ++k) {
            double at_first = (edge[k] + static_cast<double>(begin) * step[k]) / area;
            weight[k] = static_cast<float>(at_first < 0 ? 0.0 : at_first);
        }
        SpanAttributes at{
            attribute(weight, step_f, v[0].r, v[1].r, v[2].r),
            attribute(weight, step_f, v[0].g, v[1].g, v[2].g),
            attribute(weight, step_f, v[0].b, v[1].b, v[2].b),
            attribute(weight, step_f, v[0].a, v[1].a, v[2].a),
            attribute(weight, step_f, v[0].oow, v[1].oow, v[2].oow),
            attribute(weight, step_f, v[0].sow, v[1].sow, v[2].sow),
            attribute(weight, step_f, v[0].tow, v[1].tow, v[2].tow),
        };
        uint64_t offset = (static_cast<uint64_t>(y) - band.first_row) * band.width +
                          static_cast<uint64_t>(left + begin);
        draw(command, texture, at, band.color + offset, band.depth + offset, end - begin);
    }
}

// The pool job: takes bands until none is left and draws every queued triangle into each.
void rasterise_band(void* data) {
    auto& pass = *static_cast<RasterPass*>(data);
    for (;;) {
        RasterBand band;
        {
            std::lock_guard lock(pass.lock);
            if (pass.bands.empty())
                return;
            band = pass.bands.back();
            pass.bands.pop_back();
        }
        for (const QueuedTriangle& triangle : *pass.triangles)
            draw_triangle(pass, band, triangle);
    }
}

} // namespace

void flush_raster(std::vector<RasterCommand>& commands, std::vector<QueuedTriangle>& triangles,
                  std::span<uint32_t> image, std::span<float> depth, const WorkerPool& pool,
                  uint64_t width, uint64_t height, uint64_t scale) {
    if (image.size() < width * height || depth.size() < width * height)
        sys::fatal_error(fmt::format("the Glide images hold {} and {} pixels, not {}x{}",
                                     image.size(), depth.size(), width, height));
    // Checked before any worker starts, so that no job stops while others run on the lists.
    for (const QueuedTriangle& triangle : triangles) {
        if (triangle.command >= commands.size())
            sys::fatal_error(fmt::format("a queued triangle names command {} of {}",
                                         triangle.command, commands.size()));
    }
    std::vector<PreparedCommand> prepared;
    prepared.reserve(commands.size());
    for (const RasterCommand& command : commands)
        prepared.push_back(prepare_command(command));

    bool on_pool = triangles.size() >= pool_triangles && pool.workers > 0;
    uint64_t band_count =
        on_pool ? (pool.workers + 1) * bands_per_participant : bands_per_participant;
    uint64_t rows = std::max<uint64_t>(1, height / band_count);
    RasterPass pass;
    pass.commands = &prepared;
    pass.triangles = &triangles;
    pass.scale = scale;
    for (uint64_t first = 0; first < height; first += rows) {
        uint64_t band_rows = std::min(rows, height - first);
        pass.bands.push_back({image.data() + first * width, depth.data() + first * width, width,
                              first, band_rows, static_cast<float>(scale)});
    }
    if (on_pool)
        run_on_pool(pool, &pass, rasterise_band);
    else
        rasterise_band(&pass);

    commands.clear();
    triangles.clear();
}

} // namespace recomp
