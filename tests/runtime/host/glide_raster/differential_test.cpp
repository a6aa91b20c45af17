// The processor's drawing against the OpenGL back end on Mesa (llvmpipe, and softpipe when
// GALLIUM_DRIVER says so): the same queues, each channel within 2 levels. Pixels within a pixel of
// an edge are left out, since OpenGL covers edges by its own rule; the scenes keep w at 1 or more
// and their textures magnified, where the two may differ as well.

#include "raster_scenes.h"

#include "host/glide_gl/glide_gl.h"
#include "runtime/host/gl/offscreen_gl.h"

#include <cmath>

namespace recomp {
namespace {

using namespace raster_test;

// Pixels within a pixel of any triangle's edge.
std::vector<bool> edge_mask(const Scene& scene, uint64_t scale, uint64_t width, uint64_t height) {
    // One flag per host pixel, row by row, in the same order as the pictures it is used on.
    std::vector<bool> near(width * height, false);
    for (const QueuedTriangle& triangle : scene.triangles) {
        for (int e = 0; e < 3; ++e) {
            const GlideVertex& a = triangle.vertices[e];
            const GlideVertex& b = triangle.vertices[(e + 1) % 3];
            double ax = a.x * scale, ay = a.y * scale, bx = b.x * scale, by = b.y * scale;
            double length = std::max(std::fabs(bx - ax), std::fabs(by - ay));
            // Walks the edge in steps of at most half a pixel along its longer axis: 10 pixels
            // give ceil(20) + 1 = 21 steps. The 1 added keeps the division below valid for an edge
            // without length, and the cap bounds the work for corners far off the screen.
            int steps = static_cast<int>(std::ceil(std::min(length, 1e5) * 2)) + 1;
            for (int i = 0; i <= steps; ++i) {
                double x = ax + (bx - ax) * i / steps;
                double y = ay + (by - ay) * i / steps;
                // Marks a 4x4 block around each sample, from one pixel before it to two after: a
                // sample at 5.5 marks 4 to 7.
                for (int dy = -1; dy <= 2; ++dy) {
                    for (int dx = -1; dx <= 2; ++dx) {
                        double px = std::floor(x) + dx;
                        double py = std::floor(y) + dy;
                        // Tested while still floating point, because a negative or oversized value
                        // must not reach the conversion to an unsigned index.
                        if (px >= 0 && py >= 0 && px < width && py < height)
                            near[static_cast<uint64_t>(py) * width + static_cast<uint64_t>(px)] =
                                true;
                    }
                }
            }
        }
    }
    return near;
}

// Each test is given a scene name and a scale. The OpenGL context is opened once for the suite,
// and a failure is kept as text for the tests to report.
class Differential : public testing::TestWithParam<std::tuple<const char*, uint64_t>> {
protected:
    static void SetUpTestSuite() {
        std::string reason;
        opened = gl_test::open_offscreen_gl(64, 64, reason);
        if (!opened)
            failure = reason;
    }

    static inline std::optional<gl_test::OffscreenGl> opened;
    static inline std::string failure;
};

// A name that isn't listed falls through to the last scene, so a new scene needs an entry here as
// well as in the list of values below.
Scene scene_named(std::string_view name) {
    if (name == "SharedEdges")
        return shared_edges();
    if (name == "Culling")
        return culling();
    if (name == "ClipWindow")
        return clip_window();
    if (name == "WrapAndClamp")
        return wrap_and_clamp();
    if (name == "BilinearOnCentres")
        return bilinear_on_centres();
    if (name == "CombineUnits")
        return combine_units();
    if (name == "ChromaKey")
        return chroma_key();
    if (name == "Blending")
        return blending();
    if (name == "Gouraud")
        return gouraud();
    return textures_without_levels();
}

TEST_P(Differential, BothBackEndsDrawTheSamePicture) {
    ASSERT_TRUE(opened) << "no OpenGL 3.3 context: " << failure;
    const auto& [name, scale] = GetParam();
    Scene scene = scene_named(name);
    // Both back ends draw the whole 640 x 480 screen; the scene sits in its top left corner.
    Scene screen = scene;
    // The card's buffer has a fixed guest size of 640x480, and the processor's picture must match
    // it for the pixel by pixel comparison.
    screen.width = 640;
    screen.height = 480;
    Picture processor = draw_scene(screen, scale);

    auto made = new_glide_gl(opened->gl, static_cast<uint32_t>(scale));
    ASSERT_TRUE(std::holds_alternative<GlideGl>(made)) << std::get<std::string>(made);
    GlideGl& gl = std::get<GlideGl>(made);
    // The scene gives its depth as w while the card stores 1/w, so a depth of 4 is cleared to
    // 0.25.
    clear_buffer_gl(gl, 0, true, scene.color, true, 1.0f / scene.depth);
    auto commands = raster_commands(scene);
    draw_triangles_gl(gl, 0, commands, scene.triangles);
    GlideBgraPicture card = read_framebuffer_bgra(gl, 0);
    // The pixels are already copied out, so the back end goes before the size check, which would
    // leave the test early if it failed.
    delete_glide_gl(gl);
    ASSERT_EQ(card.pixels.size(), processor.color.size());

    // Built from the scaled size, since the pictures are compared in host pixels.
    auto mask = edge_mask(scene, scale, processor.width, processor.height);
    size_t differing = 0;
    std::string first;
    for (size_t i = 0; i < card.pixels.size(); ++i) {
        if (mask[i])
            continue;
        // Compares blue, green and red on their own and ignores the top byte. 0x80 against 0x82
        // passes, 0x80 against 0x83 doesn't.
        for (int shift : {0, 8, 16}) {
            int a = static_cast<int>((card.pixels[i] >> shift) & 0xFF);
            int b = static_cast<int>((processor.color[i] >> shift) & 0xFF);
            if (std::abs(a - b) > 2) {
                if (differing++ == 0)
                    first = fmt::format("first at ({}, {}): card {:06x}, processor {:06x}",
                                        i % processor.width, i / processor.width,
                                        card.pixels[i] & 0xFFFFFF, processor.color[i]);
                // Leaves after the first bad channel, so the total counts pixels and not channels.
                break;
            }
        }
    }
    EXPECT_EQ(differing, 0u) << first;
}

// Runs ten scenes at two scales, 20 tests in all.
INSTANTIATE_TEST_SUITE_P(Scenes, Differential,
                         testing::Combine(testing::Values("SharedEdges", "Culling", "ClipWindow",
                                                          "WrapAndClamp", "BilinearOnCentres",
                                                          "CombineUnits", "ChromaKey", "Blending",
                                                          "Gouraud", "TexturesWithoutLevels"),
                                          testing::Values(1, 3)),
                         [](const auto& info) {
                             // Gives names such as CullingScale3; GoogleTest accepts only letters,
                             // digits and underscores here, and each name must be unique.
                             return fmt::format("{}Scale{}", std::get<0>(info.param),
                                                std::get<1>(info.param));
                         });

} // namespace
} // namespace recomp
