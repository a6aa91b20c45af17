// The processor's Glide drawing against the python3 model of the rules, scene by scene, at scales
// 1 and 3; and the properties a comparison with the model can't show on its own.

#include "raster_scenes.h"

#include "host/glide_raster/texture_sampling.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace recomp {
namespace {

using namespace raster_test;

// make is a function so that a scene is built when its test runs, not while the table below is
// initialised.
struct SceneCase {
    const char* name;
    std::function<Scene()> make;
    int tolerance; // per channel: 0 for flat colours, 1 where colours are interpolated
};

// The names become part of googletest's test names, so they must be unique and hold only letters
// and digits.
const SceneCase scene_cases[] = {
    {"SharedEdges", shared_edges, 0},
    {"NothingDrawn", nothing_drawn, 0},
    {"Culling", culling, 0},
    {"ClipWindow", clip_window, 0},
    {"Bands", bands, 0},
    {"WrapAndClamp", wrap_and_clamp, 0},
    {"BilinearOnCentres", bilinear_on_centres, 0},
    {"MinifiedLevels", minified_levels, 0},
    {"Perspective", perspective, 1},
    {"CombineUnits", combine_units, 0},
    {"AlphaTests", alpha_tests, 0},
    {"ChromaKey", chroma_key, 0},
    {"Fog", fog, 1},
    {"Blending", blending, 0},
    {"DepthTests", depth_tests, 0},
    {"DecalFastPath", [] { return decal(8); }, 0},
    {"DecalGeneralPath", [] { return decal(5); }, 0},
    {"TexturesWithoutLevels", textures_without_levels, 1},
    {"Gouraud", gouraud, 1},
};

// googletest finds this by argument-dependent lookup and prints the scene's name in failures
// instead of the struct's bytes.
void PrintTo(const SceneCase& scene_case, std::ostream* out) {
    *out << scene_case.name;
}

class RasterScenes : public testing::TestWithParam<std::tuple<SceneCase, uint64_t>> {};

TEST_P(RasterScenes, MatchTheModel) {
    const auto& [scene_case, scale] = GetParam();
    Scene scene = scene_case.make();
    Picture want = model_picture(scene, scale);
    // A missing python3 fails the test here rather than skipping it, and with a clearer message
    // than a difference in pixel counts.
    ASSERT_FALSE(want.color.empty()) << "the model didn't run";
    Picture got = draw_scene(scene, scale);
    EXPECT_EQ(picture_difference(got, want, scene_case.tolerance), "");
}

// 19 scenes at two scales make 38 tests, named like BandsScale3.
INSTANTIATE_TEST_SUITE_P(Scenes, RasterScenes,
                         testing::Combine(testing::ValuesIn(scene_cases), testing::Values(1, 3)),
                         [](const auto& info) {
                             return fmt::format("{}Scale{}", std::get<0>(info.param).name,
                                                std::get<1>(info.param));
                         });

TEST(Raster, PixelsOnASharedEdgeAreDrawnByBothTriangles) {
    // Odd scales keep a pixel centre at x = 50.5: column 50 at scale 1, and column 151 at scale 3,
    // as 151.5 / 3 = 50.5. At scale 2 the nearest centres would be 50.25 and 50.75.
    for (uint64_t scale : {1, 3}) {
        Picture picture = draw_scene(shared_edges(), scale);
        // Each triangle adds 60; the vertical edge at x = 50.5 lies on pixel centres.
        uint64_t column = 50 * scale + (scale - 1) / 2;
        // One triangle alone leaves 60, or 0x3C, in each channel; 0x78 means both were added. The
        // edge runs from y = 4 to 44, so these rows stay clear of its ends.
        for (uint64_t y = 10 * scale; y < 40 * scale; ++y)
            EXPECT_EQ(picture.color[y * picture.width + column], 0x787878u) << scale << " " << y;
        size_t doubled = std::count(picture.color.begin(), picture.color.end(), 0x787878u);
        EXPECT_GT(doubled, 60 * scale); // the diagonal too
    }
}

// Factors 8 and 5 ask for the same result, so colour and depth must match exactly. This needs no
// model and so runs without python3.
TEST(Raster, FastPathGivesTheGeneralPathsPicture) {
    for (uint64_t scale : {1, 3})
        EXPECT_EQ(picture_difference(draw_scene(decal(8), scale), draw_scene(decal(5), scale), 0),
                  "");
}

// Fields count from 0 to 8 in the order of the array, without a range check. The reference points
// into v, so assigning to it changes the vertex.
float& field_of(GlideVertex& v, int field) {
    float* fields[] = {&v.x, &v.y, &v.r, &v.g, &v.b, &v.a, &v.oow, &v.sow, &v.tow};
    return *fields[field];
}

// Vertices with oow 0, NaN and infinities, coordinates of 1e30, and NaN colours, through every
// conversion: coverage, the level, texel addresses, fog, blending and the depth test.
TEST(Raster, HostileVerticesDrawWithoutStopping) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, nan, inf, -inf, 1e30f, -1e30f, 1e-30f, 3.0f};
    Scene scene;
    int chain = scene.texture(level_chain());
    int empty = scene.texture(texture_of({}));
    std::vector<uint32_t> commands;
    // Filtering and clamping each take both values, which gives four states; fog mode follows the
    // first, depth function and inversion follow the second.
    for (bool bilinear : {false, true}) {
        for (bool clamp : {false, true}) {
            RenderState state;
            state.bilinear = bilinear;
            state.clamp_s = state.clamp_t = clamp;
            state.fog_mode = bilinear ? 2 : 1;
            state.blend_source = 2;
            state.blend_destination = 6;
            state.depth_mode = 1;
            state.depth_function = clamp ? 1 : 5;
            state.depth_mask = true;
            state.color_combine = {8, 4, 0, 1, clamp};
            commands.push_back(scene.command(state, chain));
        }
    }
    commands.push_back(scene.command(decal_state(), chain));
    // The sixth command has a texture with no levels, so bad coordinates also meet the case where
    // there is nothing to sample.
    commands.push_back(scene.command(decal_state(), empty));
    size_t k = 0;
    for (float bad : values) {
        for (int field = 0; field < 9; ++field) {
            // Commands are taken in turn across values and fields: field 0 gets command 0 with the
            // value 0, and command 3 with NaN, since k is then 9.
            uint32_t command = commands[k++ % commands.size()];
            GlideVertex corners[3] = {vertex(5, 5, {10, 20, 30, 40}, 0.5f, 10, 20),
                                      vertex(80, 10, {200, 100, 50, 250}, 0.01f, 300, 0),
                                      vertex(20, 60, {0, 255, 0, 128}, 1.0f, 0, 200)};
            // Just one corner is spoiled, a different one from field to field: field 4, blue, goes
            // to corner 1. The corners are made anew each time round, so no earlier bad value
            // remains.
            field_of(corners[field % 3], field) = bad;
            scene.triangle(command, corners[0], corners[1], corners[2]);
            // Every vertex at once, and huge but finite triangles.
            for (GlideVertex& corner : corners)
                field_of(corner, field) = bad;
            scene.triangle(command, corners[0], corners[1], corners[2]);
        }
    }
    // Products of two such coordinates reach 1e60, far past the largest float, though each
    // coordinate is finite.
    scene.triangle(commands[0], vertex(-1e30f, -1e30f), vertex(1e30f, -1e30f),
                   vertex(0, 1e30f, {}, 1e-30f, 1e30f, -1e30f));
    // With oow 0 at all three corners, dividing by the interpolated oow gives no finite value
    // anywhere in the triangle.
    scene.triangle(commands[1], vertex(1, 1, {}, 0, 0, 0), vertex(90, 1, {}, 0, 1, 0),
                   vertex(1, 60, {}, 0, 0, 1));
    for (uint64_t scale : {1, 3}) {
        // A pool is passed here, unlike in the other tests of this file, so the bad vertices also
        // go through the division of work between threads.
        Picture picture = draw_scene(scene, scale, new_worker_pool(4));
        // The size was set before drawing; what counts is that flush_raster came back. Pixel
        // values aren't checked.
        EXPECT_EQ(picture.color.size(), picture.width * picture.height);
    }
}

TEST(Raster, PackedBilinearMixEqualsTheMixOfEachChannel) {
    // The fixed seed gives the same texels on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525 + 1013904223; };
    // The plain form of the mix, one channel at a time. k is out of 256 but stops at 255, so q
    // never gets the full weight: from 0 to 255 at k = 255 gives 65025 / 256 = 254. The division
    // drops the remainder at every mix, and mix_four has to round at the same steps to agree.
    auto mix = [](uint32_t p, uint32_t q, uint32_t k) {
        uint32_t mixed = 0;
        for (int shift : {0, 8, 16, 24}) {
            uint32_t a = (p >> shift) & 0xFF;
            uint32_t b = (q >> shift) & 0xFF;
            mixed |= ((a * (256 - k) + b * k) / 256) << shift;
        }
        return mixed;
    };
    for (uint32_t k = 0; k < 256; ++k) {
        for (int i = 0; i < 64; ++i) {
            uint32_t c[4];
            // The first four rounds use all-ones texels, the largest channel values, where a carry
            // out of one packed channel would show in the next.
            for (uint32_t& texel : c)
                texel = i < 4 ? 0xFFFFFFFF : next();
            // Gives each k 64 consecutive vertical weights from a shifting start, instead of all
            // 65536 pairs: k = 7 and i = 5 give 264 & 255 = 8.
            uint32_t by = (k * 37 + i) & 255;
            uint32_t want = mix(mix(c[0], c[1], k), mix(c[2], c[3], k), by);
            ASSERT_EQ(glide_texture::mix_four(c[0], c[1], c[2], c[3], k, by), want)
                << std::hex << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " " << k << " "
                << by;
        }
    }
}

} // namespace
} // namespace recomp
