/*
 * Checks how draw calls turn into queued work. A draw appends triangles to glide().triangles, each
 * holding an index into glide().commands, and a command carries the state and texture its
 * triangles are drawn with. Setters add nothing to the queue themselves; the next draw starts a
 * new command only if the state differs from that of the last one. A buffer swap draws the queue
 * into an image and empties both lists.
 */
#include "glide_fixture.h"

#include "host/glide/vertices.h"

namespace recomp {
namespace {

using testing::GlideTest;

class GlideQueue : public GlideTest {
protected:
    // The base SetUp has to run first, since it makes the host and guest memory that open() and
    // vertex() use. Vertex i lies 60 * i bytes into scratch at (i, 10 * i), so its x tells which
    // array entry a queued corner came from.
    void SetUp() override {
        GlideTest::SetUp();
        open();
        for (uint32_t i = 0; i < 8; ++i)
            vertex(scratch + 60 * i, static_cast<float>(i), static_cast<float>(10 * i));
    }

    void triangle() { call("_grDrawTriangle@12", {scratch, scratch + 60, scratch + 120}); }

    std::vector<float> xs_of(const QueuedTriangle& t) {
        return {t.vertices[0].x, t.vertices[1].x, t.vertices[2].x};
    }
};

TEST_F(GlideQueue, OnlyARealStateChangeStartsANewCommand) {
    struct Step {
        const char* name;
        std::vector<uint32_t> args;
        bool new_command;
    };
    // Starts as all zeros, like the fog table in the default state, so that the single byte set
    // below is the only difference.
    std::array<uint8_t, 64> table{};
    const Step steps[] = {
        {"_grCullMode@4", {0}, false}, // the value it already has
        {"_grConstantColorValue@4", {0xFFFFFFFF}, false},
        {"_grAlphaTestReferenceValue@4", {0x100}, false}, // low byte 0, as before
        {"_grCullMode@4", {1}, true},
        {"_grCullMode@4", {1}, false},
        {"_grClipWindow@16", {0, 0, 640, 480}, false},
        {"_grClipWindow@16", {0, 0, 639, 480}, true},
        {"_grDepthMask@4", {5}, true},
        {"_grDepthMask@4", {1}, false},
    };
    // Puts a first command in the queue, so that each step is compared with an existing one.
    triangle();
    for (const Step& step : steps) {
        std::size_t before = glide().commands.size();
        call(step.name, step.args);
        // The count is taken after a draw because the setter alone queues nothing. Depth mask 5
        // followed by 1 adds one command in all, as both are stored as true.
        triangle();
        EXPECT_EQ(glide().commands.size(), before + (step.new_command ? 1 : 0)) << step.name;
    }
    // One fog byte apart is a different state.
    std::size_t before = glide().commands.size();
    table[63] = 1;
    // The table goes 0x1000 bytes in, clear of the eight vertices, which end at byte 480.
    for (uint32_t i = 0; i < 64; ++i)
        write_u8(ctx(), scratch + 0x1000 + i, table[i]);
    call("_grFogTable@4", {scratch + 0x1000});
    triangle();
    EXPECT_EQ(glide().commands.size(), before + 1);
    for (const QueuedTriangle& t : glide().triangles)
        EXPECT_LT(t.command, glide().commands.size());
    EXPECT_EQ(glide().triangles.back().command, glide().commands.size() - 1);
}

TEST_F(GlideQueue, PolygonsQueueFansInReadingOrder) {
    // Index list 4, 0, 5, 1, 6: the fan's vertex 0 is array entry 4.
    const uint32_t indices[] = {4, 0, 5, 1, 6};
    for (uint32_t i = 0; i < 5; ++i)
        write_u32(ctx(), scratch + 0x2000 + 4 * i, indices[i]);
    for (const char* name :
         {"_grDrawPolygon@12", "_grDrawPlanarPolygon@12", "_grAADrawPolygon@12"}) {
        // Clears only the triangles, so that each entry point's fan starts at index 0.
        glide().triangles.clear();
        call(name, {5, scratch + 0x2000, scratch});
        ASSERT_EQ(glide().triangles.size(), 3u) << name;
        // Triangle k joins corners 0, k + 1 and k + 2 of the list, so five corners give three
        // triangles.
        EXPECT_EQ(xs_of(glide().triangles[0]), (std::vector<float>{4, 0, 5})) << name;
        EXPECT_EQ(xs_of(glide().triangles[1]), (std::vector<float>{4, 5, 1})) << name;
        EXPECT_EQ(xs_of(glide().triangles[2]), (std::vector<float>{4, 1, 6})) << name;
    }
    for (const char* name : {"_grDrawPolygonVertexList@8", "_grDrawPlanarPolygonVertexList@8",
                             "_grAADrawPolygonVertexList@8"}) {
        glide().triangles.clear();
        call(name, {5, scratch});
        ASSERT_EQ(glide().triangles.size(), 3u) << name;
        EXPECT_EQ(xs_of(glide().triangles[0]), (std::vector<float>{0, 1, 2})) << name;
        EXPECT_EQ(xs_of(glide().triangles[2]), (std::vector<float>{0, 3, 4})) << name;
        // Fewer than three vertices make no triangle, and 65537 is one over the limit. 0xFFFFFFFF
        // checks that the count is not taken as a small negative number.
        for (uint32_t count : {0u, 1u, 2u, 65537u, 0xFFFFFFFFu}) {
            glide().triangles.clear();
            call(name, {count, scratch});
            EXPECT_TRUE(glide().triangles.empty()) << name << " " << count;
        }
    }
}

TEST_F(GlideQueue, ThePolygonBoundReadsTheLargestAllowedCount) {
    // 65,536 vertices are read and queued as a fan of 65,534 triangles.
    for (uint32_t i = 0; i < 65536; ++i)
        write_u32(ctx(), scratch + 0x4000 + 4 * i, 0);
    // All indices are 0, so one vertex serves the whole fan and only the index list is large.
    call("_grDrawPolygon@12", {65536, scratch + 0x4000, scratch});
    EXPECT_EQ(glide().triangles.size(), 65534u);
    EXPECT_EQ(glide().commands.size(), 1u);
}

TEST_F(GlideQueue, TheSnappingBiasComesOffEachCoordinateOnItsOwn) {
    struct Case {
        float x, y, read_x, read_y;
    };
    // The bias is 786432 and comes off values from half of it, 393216, upwards. So 393216 becomes
    // -393216, while 393215 and -3 stay as they are. All these numbers are exact in a float, which
    // allows the plain equality checks.
    const Case cases[] = {
        {786432.0f + 1.0f, 5.0f, 1.0f, 5.0f},
        {393216.0f - 1.0f, 786432.0f + 2.5f, 393215.0f, 2.5f},
        {393216.0f, 0.0f, 393216.0f - 786432.0f, 0.0f},
        {-3.0f, 786432.0f, -3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // Each field gets a value of its own, so reading from a wrong offset cannot go unnoticed.
        vertex(scratch + 0x3000, c.x, c.y, 1, 2, 3, 4, 0.5f, 6, 7);
        GlideVertex read = read_gr_vertex(ctx(), scratch + 0x3000);
        EXPECT_EQ(read.x, c.read_x);
        EXPECT_EQ(read.y, c.read_y);
        EXPECT_EQ(read.r, 1);
        EXPECT_EQ(read.g, 2);
        EXPECT_EQ(read.b, 3);
        EXPECT_EQ(read.a, 4);
        EXPECT_EQ(read.oow, 0.5f);
        EXPECT_EQ(read.sow, 6);
        EXPECT_EQ(read.tow, 7);
    }
}

TEST_F(GlideQueue, TrianglesKeepTheTextureOfTheirTimeAndUnknownKeysDrawUntextured) {
    call("_grTexSource@16", {0, 0x5000, 0, 0});
    triangle();
    EXPECT_EQ(glide().commands.back().texture, nullptr);

    // A 1x1 texture at LOD 8 under key 0x5000, then downloaded again.
    const uint32_t info = scratch + 0x3000;
    write_u32(ctx(), info, 8);
    write_u32(ctx(), info + 4, 8);
    write_u32(ctx(), info + 8, 3);
    write_u32(ctx(), info + 12, 3);
    write_u32(ctx(), info + 16, scratch + 0x3100);
    write_u8(ctx(), scratch + 0x3100, 0x40);
    call("_grTexDownloadMipMap@16", {0, 0x5000, 0, info});
    triangle();
    auto first = glide().commands.back().texture;
    ASSERT_NE(first, nullptr);
    triangle();
    EXPECT_EQ(glide().commands.back().texture, first);

    write_u8(ctx(), scratch + 0x3100, 0x80);
    call("_grTexDownloadMipMap@16", {0, 0x5000, 0, info});
    // A second download under the same key makes a new texture and leaves the old one alone, so
    // triangles already queued keep their texels.
    EXPECT_EQ(first->levels[0].texels[0], 0xFF404040u);
    triangle();
    EXPECT_NE(glide().commands.back().texture, first);
    EXPECT_EQ(glide().commands.back().texture->levels[0].texels[0], 0xFF808080u);
    // One command without a texture, one for the first texture, shared by two triangles, and one
    // for its replacement.
    EXPECT_EQ(glide().commands.size(), 3u);
}

TEST_F(GlideQueue, ASwapDrawsTheQueuedTrianglesOnTheProcessor) {
    vertex(scratch + 600, 10, 10, 255, 0, 0);
    vertex(scratch + 660, 30, 10, 255, 0, 0);
    vertex(scratch + 720, 10, 30, 255, 0, 0);
    call("_grDrawTriangle@12", {scratch + 600, scratch + 660, scratch + 720});
    call("_grBufferSwap@4", {1});
    EXPECT_TRUE(glide().triangles.empty());
    EXPECT_TRUE(glide().commands.empty());
    // The swap also flips current, so the image just drawn is the other one of the two.
    const auto& front = glide().images[1 - glide().current];
    // The slanted edge runs along x + y = 40: pixel (12, 12) lies inside it and (40, 40) outside.
    EXPECT_EQ(front[12 * glide().width + 12], 0x00FF0000u);
    EXPECT_EQ(front[40 * glide().width + 40], 0u);
}

} // namespace
} // namespace recomp
