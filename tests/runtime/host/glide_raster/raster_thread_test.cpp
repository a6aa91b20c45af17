// The processor's Glide drawing on the worker pool: the same picture for every number of workers,
// run under ThreadSanitizer.

#include "raster_scene.h"

namespace recomp {
namespace {

using namespace raster_test;

// Overlapping triangles across the whole image with blending and the depth test, so that the
// picture depends on the order in which each pixel is drawn.
Scene busy_scene(size_t triangle_count) {
    Scene scene;
    scene.width = 160;
    scene.height = 120;
    scene.color = 0x203040;
    auto texture = texture_of({level(8, 8, [](uint64_t x, uint64_t y) {
        return static_cast<uint32_t>(0x80000000 | (x * 0x1F0000) | (y * 0x1F00) | ((x ^ y) * 31));
    })});
    int textured = scene.texture(texture);
    RenderState blend;
    blend.blend_source = 1;
    blend.blend_destination = 5;
    blend.depth_mode = 1;
    blend.depth_function = 3;
    blend.depth_mask = true;
    blend.color_combine = {4, 1, 0, 1, false};
    uint32_t commands[] = {scene.command(blend, textured), scene.command(RenderState{})};
    uint32_t seed = 7;
    auto next = [&](float range) {
        seed = seed * 1664525 + 1013904223;
        return static_cast<float>(seed >> 8) / static_cast<float>(1 << 24) * range;
    };
    for (size_t i = 0; i < triangle_count; ++i) {
        auto corner = [&] {
            Rgba color{next(255), next(255), next(255), next(255)};
            return vertex(next(180) - 10, next(140) - 10, color, 0.02f + next(1), next(256),
                          next(256));
        };
        scene.triangle(commands[i % 3 == 2], corner(), corner(), corner());
    }
    return scene;
}

TEST(RasterThreads, PicturesAreTheSameForEveryWorkerCount) {
    for (size_t triangles : {63, 64, 300}) {
        Scene scene = busy_scene(triangles);
        for (uint64_t scale : {1, 3}) {
            Picture alone = draw_scene(scene, scale);
            for (uint64_t participants : {1, 2, 15, 64}) {
                Picture pooled = draw_scene(scene, scale, new_worker_pool(participants));
                EXPECT_EQ(pooled.color, alone.color) << triangles << " " << participants;
                EXPECT_EQ(std::memcmp(pooled.depth.data(), alone.depth.data(),
                                      alone.depth.size() * sizeof(float)),
                          0)
                    << triangles << " " << participants;
            }
        }
    }
}

TEST(RasterThreads, OnePoolDrawsFlushAfterFlush) {
    auto pool = new_worker_pool(15);
    Scene scene = busy_scene(200);
    Picture first = draw_scene(scene, 1, pool);
    for (int flush = 0; flush < 20; ++flush)
        EXPECT_EQ(draw_scene(scene, 1, pool).color, first.color);
}

} // namespace
} // namespace recomp
