#pragma once

// The scenes that the processor's drawing is checked with, against the python3 model and against
// the OpenGL back end.

#include "raster_scene.h"

namespace recomp::raster_test {

inline RenderState decal_state() {
    RenderState state;
    state.color_combine = {3, 8, 0, 1, false};
    return state;
}

inline RenderState additive_state() {
    RenderState state;
    state.blend_source = 3;
    state.blend_destination = 3;
    return state;
}

// A right triangle with legs of size pixels, its right angle at (x, y).
inline void tile(Scene& scene, uint32_t command, float x, float y, float size, Rgba color = {},
                 float oow = 1) {
    scene.triangle(command, vertex(x, y, color, oow), vertex(x + size, y, color, oow),
                   vertex(x, y + size, color, oow));
}

// 4 x 4 texels of distinct colours and alphas.
inline std::shared_ptr<GlideTexture> checker_texture() {
    return texture_of({level(4, 4, [](uint64_t x, uint64_t y) {
        return static_cast<uint32_t>(((x * 60 + y * 5) << 24) | ((x * 64 + 10) << 16) |
                                     ((y * 64 + 20) << 8) | (x * 16 + y * 48));
    })});
}

inline Scene shared_edges() {
    Scene scene;
    uint32_t add = scene.command(additive_state());
    Rgba grey{60, 60, 60, 255};
    // A diagonal shared edge, and a vertical one on pixel centres.
    scene.triangle(add, vertex(8, 8, grey), vertex(40, 8, grey), vertex(8, 40, grey));
    scene.triangle(add, vertex(40, 8, grey), vertex(40, 40, grey), vertex(8, 40, grey));
    scene.triangle(add, vertex(50.5, 4, grey), vertex(50.5, 44, grey), vertex(70, 24, grey));
    scene.triangle(add, vertex(50.5, 4, grey), vertex(30.5, 44, grey), vertex(50.5, 44, grey));
    return scene;
}

inline Scene nothing_drawn() {
    Scene scene;
    scene.color = 0x102030;
    uint32_t plain = scene.command(RenderState{});
    RenderState empty_clip;
    empty_clip.clip = {0, 0, 0, 0};
    uint32_t clipped = scene.command(empty_clip);
    scene.triangle(plain, vertex(10, 10), vertex(20, 20), vertex(30, 30));
    scene.triangle(plain, vertex(10, 10), vertex(10, 10), vertex(10, 10));
    scene.triangle(clipped, vertex(0, 0), vertex(90, 0), vertex(0, 60));
    return scene;
}

inline Scene culling() {
    Scene scene;
    RenderState state;
    for (uint32_t mode : {0u, 1u, 2u}) {
        state.cull_mode = mode;
        uint32_t command = scene.command(state);
        float x = 4 + 30.0f * mode;
        Rgba red{200, 0, 0, 255};
        // The same triangle twice, the second with two vertices swapped.
        scene.triangle(command, vertex(x, 4, red), vertex(x + 20, 4, red), vertex(x, 24, red));
        scene.triangle(command, vertex(x, 34, red), vertex(x, 54, red), vertex(x + 20, 34, red));
    }
    return scene;
}

inline Scene clip_window() {
    Scene scene;
    RenderState state;
    state.clip = {10, 12, 30, 40};
    uint32_t command = scene.command(state);
    tile(scene, command, 0, 0, 60, {0, 200, 100, 255});
    state.clip = {50, 0, 640, 480};
    tile(scene, scene.command(state), 40, 2, 90, {200, 200, 0, 255});
    return scene;
}

// Bands of a four-band cut at scale 1 hold 16 rows each: triangles wholly inside one band,
// across two, and above and below every band.
inline Scene bands() {
    Scene scene;
    uint32_t command = scene.command(RenderState{});
    tile(scene, command, 2, 1, 10, {255, 0, 0, 255});
    tile(scene, command, 20, 10, 12, {0, 255, 0, 255});
    tile(scene, command, 40, 50, 12, {0, 0, 255, 255});
    tile(scene, command, 60, -30, 20, {255, 255, 0, 255});
    tile(scene, command, 60, 70, 20, {255, 0, 255, 255});
    return scene;
}

inline Scene wrap_and_clamp() {
    Scene scene;
    int texture = scene.texture(checker_texture());
    RenderState state = decal_state();
    state.bilinear = false;
    // u at -0.25 texels: s = -0.25 * 256 / 4; v on the second row. Then the same in t.
    for (int clamp = 0; clamp < 4; ++clamp) {
        state.clamp_s = clamp & 1;
        state.clamp_t = clamp & 2;
        uint32_t command = scene.command(state, texture);
        float x = 2 + 23.0f * clamp;
        auto in_u = [&](float px, float py) { return vertex(px, py, {}, 1, -16, 96); };
        scene.triangle(command, in_u(x, 4), in_u(x + 20, 4), in_u(x, 30));
        auto in_v = [&](float px, float py) { return vertex(px, py, {}, 1, 96, -16); };
        scene.triangle(command, in_v(x, 34), in_v(x + 20, 34), in_v(x, 60));
    }
    return scene;
}

inline Scene bilinear_on_centres() {
    Scene scene;
    int texture = scene.texture(checker_texture());
    RenderState state = decal_state();
    uint32_t command = scene.command(state, texture);
    // u = 1.5 texels, v = 2.5: exactly on a texel centre in both.
    auto centre = [](float x, float y) { return vertex(x, y, {}, 1, 96, 160); };
    scene.triangle(command, centre(4, 4), centre(40, 4), centre(4, 40));
    // On a centre in u only, a quarter texel off in v.
    auto half = [](float x, float y) { return vertex(x, y, {}, 1, 96, 176); };
    scene.triangle(command, half(50, 4), half(90, 4), half(50, 40));
    // Wrapping across the right edge, clamping at the bottom.
    state.clamp_t = true;
    auto edge = [](float x, float y) { return vertex(x, y, {}, 1, 0, 256); };
    scene.triangle(scene.command(state, texture), edge(4, 44), edge(40, 44), edge(4, 62));
    return scene;
}

// A chain of 16, 8, 4, 2 and 1 texels a side, each level one colour.
inline std::shared_ptr<GlideTexture> level_chain() {
    std::vector<MipLevel> levels;
    uint32_t colors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF};
    for (int i = 0; i < 5; ++i)
        levels.push_back(level(16 >> i, 16 >> i, [&](uint64_t, uint64_t) { return colors[i]; }));
    return texture_of(std::move(levels));
}

inline Scene minified_levels() {
    Scene scene;
    int chain = scene.texture(level_chain());
    uint32_t command = scene.command(decal_state(), chain);
    // 16-pixel legs: 20 texture units a pixel picks level 2 at scale 1; 9 times less at scale 3.
    scene.triangle(command, vertex(4, 4, {}, 1, 0, 0), vertex(20, 4, {}, 1, 80, 0),
                   vertex(4, 20, {}, 1, 0, 64));
    // Magnified: level 0. Minified far beyond the chain: the last level.
    scene.triangle(command, vertex(30, 4, {}, 1, 0, 0), vertex(60, 4, {}, 1, 16, 0),
                   vertex(30, 34, {}, 1, 0, 16));
    scene.triangle(command, vertex(64, 4, {}, 1, 0, 0), vertex(90, 4, {}, 1, 9000, 0),
                   vertex(64, 30, {}, 1, 0, 9000));
    // A wide texture: the extents scale the ratio.
    auto wide =
        texture_of({level(16, 4, [](uint64_t x, uint64_t) { return 0xFF000000u | (x * 16); }),
                    level(8, 2, [](uint64_t, uint64_t) { return 0xFF808080u; })},
                   1.0f, 0.25f);
    uint32_t wide_command = scene.command(decal_state(), scene.texture(wide));
    scene.triangle(wide_command, vertex(4, 30, {}, 1, 0, 0), vertex(36, 30, {}, 1, 256, 0),
                   vertex(4, 62, {}, 1, 0, 256));
    return scene;
}

inline Scene perspective() {
    Scene scene;
    int texture = scene.texture(level_chain());
    auto checker = scene.texture(checker_texture());
    RenderState state = decal_state();
    scene.triangle(scene.command(state, checker), vertex(4, 4, {}, 1.0f, 0, 0),
                   vertex(80, 8, {}, 0.25f, 64, 0), vertex(10, 60, {}, 0.5f, 0, 128));
    state.bilinear = false;
    state.color_combine = {4, 1, 0, 1, false}; // texel * iterated + iterated
    scene.triangle(scene.command(state, texture), vertex(50, 30, {10, 20, 30, 255}, 0.5f, 0, 0),
                   vertex(94, 40, {40, 10, 0, 255}, 2.0f, 512, 0),
                   vertex(60, 62, {0, 60, 20, 255}, 1.0f, 0, 256));
    return scene;
}

inline Scene combine_units() {
    Scene scene;
    scene.color = 0x204060;
    int texture = scene.texture(checker_texture());
    RenderState state;
    state.bilinear = false;
    state.constant_color = 0x90C0A050;
    state.blend_source = 1; // shows the alpha unit's result through As
    state.blend_destination = 5;
    uint32_t functions[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 21};
    uint32_t factors[] = {0, 1, 2, 3, 4, 9, 10, 11, 12, 6};
    int k = 0;
    for (uint32_t function : functions) {
        for (uint32_t factor : factors) {
            uint32_t local = k % 2;
            uint32_t other = (k / 2) % 3;
            state.color_combine = {function, factor, local, other, k % 5 == 0};
            state.alpha_combine = {functions[(k + 3) % 13], factors[(k + 7) % 10], 1 - local,
                                   (other + 1) % 3, k % 7 == 0};
            uint32_t command = scene.command(state, texture);
            float x = static_cast<float>(k % 16) * 6;
            float y = static_cast<float>(k / 16) * 6;
            Rgba flat{200, 90, 30, 150};
            // An eighth of a texel off, so that no pixel centre falls on a texel's edge, where
            // point sampling would round either way.
            scene.triangle(command, vertex(x, y, flat, 1, 8, 8), vertex(x + 6, y, flat, 1, 264, 8),
                           vertex(x, y + 6, flat, 1, 8, 264));
            ++k;
        }
    }
    return scene;
}

inline Scene alpha_tests() {
    Scene scene;
    RenderState state;
    state.alpha_reference = 128;
    for (uint32_t test = 0; test < 8; ++test) {
        state.alpha_test = test;
        uint32_t command = scene.command(state);
        float alphas[] = {127, 128, 129};
        for (int i = 0; i < 3; ++i)
            tile(scene, command, test * 12.0f, i * 20.0f, 11, {250, 250, 250, alphas[i]});
    }
    return scene;
}

inline Scene chroma_key() {
    Scene scene;
    scene.color = 0x123456;
    auto keyed = texture_of({level(
        4, 4, [](uint64_t x, uint64_t y) { return (x + y) % 2 ? 0x00FF00FFu : 0xFF0080C0u; })});
    RenderState state = decal_state();
    state.bilinear = false;
    state.chroma_enabled = true;
    state.chroma_key = 0xAAFF00FF; // the top byte isn't compared
    tile(scene, scene.command(state, scene.texture(keyed)), 2, 2, 40);
    // Untextured triangles compare their white texel.
    state.chroma_key = 0xFFFFFF;
    tile(scene, scene.command(state), 50, 2, 20);
    state.chroma_key = 0xFFFFFE;
    tile(scene, scene.command(state), 50, 30, 20, {10, 200, 10, 255});
    return scene;
}

inline Scene fog() {
    Scene scene;
    RenderState state;
    for (int i = 0; i < 64; ++i)
        state.fog_table[i] = static_cast<uint8_t>(i * 4);
    state.fog_table[0] = 40;
    state.fog_table[63] = 230;
    state.fog_color = 0xFF20E040;
    state.fog_mode = 2;
    Rgba dark{0, 0, 200, 100};
    uint32_t table = scene.command(state);
    tile(scene, table, 2, 2, 14, dark, 2.0f);   // w below 1: entry 0
    tile(scene, table, 2, 20, 14, dark, 1e-6f); // beyond the last entry: 63
    scene.triangle(table, vertex(20, 2, dark, 1.0f), vertex(90, 2, dark, 0.001f),
                   vertex(20, 40, dark, 0.05f));
    state.fog_mode = 1; // the iterated alpha
    tile(scene, scene.command(state), 2, 40, 20, dark);
    state.fog_mode = 3; // no fog
    tile(scene, scene.command(state), 30, 44, 18, dark);
    state.fog_mode = 6; // only the low two bits count: table fog
    tile(scene, scene.command(state), 60, 44, 18, dark, 0.01f);
    return scene;
}

inline Scene blending() {
    Scene scene;
    scene.color = 0x4080C0;
    RenderState state;
    uint32_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 15, 9};
    int k = 0;
    for (uint32_t source : codes) {
        for (uint32_t destination : codes) {
            state.blend_source = source;
            state.blend_destination = destination;
            float x = static_cast<float>(k % 16) * 6;
            float y = static_cast<float>(k / 16) * 6;
            tile(scene, scene.command(state), x, y, 6, {200, 100, 30, 128});
            ++k;
        }
    }
    return scene;
}

inline Scene depth_tests() {
    Scene scene;
    scene.depth = 100;
    RenderState state;
    state.depth_mode = 1;
    state.depth_mask = true;
    for (uint32_t function = 0; function < 8; ++function) {
        state.depth_function = function;
        uint32_t command = scene.command(state);
        float oows[] = {1 / 50.0f, 1 / 100.0f, 1 / 200.0f};
        for (int i = 0; i < 3; ++i)
            tile(scene, command, function * 12.0f, i * 14.0f, 11, {255, 128, 0, 255}, oows[i]);
    }
    // Depth written with the test off, then tested against; masks off write nothing.
    RenderState writer;
    writer.depth_mask = true;
    writer.color_mask = false;
    tile(scene, scene.command(writer), 2, 44, 18, {}, 1 / 10.0f);
    RenderState tester;
    tester.depth_mode = 7; // any value but 0 switches the test on
    tester.depth_function = 1;
    scene.triangle(scene.command(tester), vertex(2, 44, {0, 255, 0, 255}, 1 / 5.0f),
                   vertex(40, 44, {0, 255, 0, 255}, 1 / 20.0f),
                   vertex(2, 62, {0, 255, 0, 255}, 1 / 20.0f));
    return scene;
}

// The decal fast path and the same state through the general path (factor 5 scales like 8).
inline Scene decal(uint32_t factor) {
    Scene scene;
    scene.depth = 10;
    RenderState state = decal_state();
    state.color_combine.factor = factor;
    state.depth_mode = 1;
    state.depth_function = 3;
    state.depth_mask = true;
    uint32_t command = scene.command(state, scene.texture(checker_texture()));
    scene.triangle(command, vertex(2, 2, {}, 1.0f, 0, 0), vertex(90, 6, {}, 0.05f, 40, 0),
                   vertex(6, 60, {}, 0.5f, 0, 120));
    scene.triangle(command, vertex(50, 2, {}, 0.05f, 0, 0), vertex(94, 62, {}, 0.5f, 40, 40),
                   vertex(20, 62, {}, 0.2f, 0, 120));
    return scene;
}

inline Scene textures_without_levels() {
    Scene scene;
    int empty = scene.texture(texture_of({}));
    tile(scene, scene.command(decal_state(), empty), 2, 2, 40, {20, 30, 40, 255});
    RenderState modulate;
    modulate.color_combine = {3, 1, 0, 1, false}; // texel * iterated
    scene.triangle(scene.command(modulate, empty), vertex(50, 2, {255, 0, 0, 255}),
                   vertex(90, 2, {0, 255, 0, 255}), vertex(50, 50, {0, 0, 255, 255}));
    return scene;
}

inline Scene gouraud() {
    Scene scene;
    uint32_t command = scene.command(RenderState{});
    scene.triangle(command, vertex(3.3f, 2.7f, {255, 0, 0, 255}),
                   vertex(92.1f, 10.2f, {0, 255, 0, 255}), vertex(30.6f, 61.9f, {0, 0, 255, 255}));
    return scene;
}

} // namespace recomp::raster_test
