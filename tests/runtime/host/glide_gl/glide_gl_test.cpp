/*
 * Draws through OpenGL instead of the processor and compares the pixels read back with a table of
 * expected colours or with known values. The tests share one offscreen context, while each builds
 * its own back end on it and deletes that again in TearDown. Guest calls change state and queue
 * triangles; a lock or a swap sends the queue to the card, so pixels are read only after one of
 * them. The last tests reach the back end through a video state instead, to see how opening Glide
 * chooses between card and processor and cleans up after itself.
 */
#include "runtime/host/gl/offscreen_gl.h"
#include "runtime/host/glide/glide_fixture.h"

#include "host/glide_gl/glide_gl.h"
#include "host/video/video_state.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace recomp {
namespace {

using testing::GlideTest;

// One context for the whole program; the back ends keep a pointer to its table.
gl_test::OffscreenGl* shared_gl() {
    // The initialiser runs once, on the first call, and its outcome is kept even when it fails.
    // The reason is therefore printed a single time, and later tests skip without another attempt.
    static std::optional<gl_test::OffscreenGl> opened = [] {
        std::string reason;
        auto gl = gl_test::open_offscreen_gl(640, 480, reason);
        if (!gl)
            std::fprintf(stderr, "no OpenGL here: %s\n", reason.c_str());
        return gl;
    }();
    return opened ? &*opened : nullptr;
}

constexpr uint32_t info = 0x00200000;
constexpr uint32_t texels = 0x00300000;

class GlideGlTest : public GlideTest {
protected:
    // A skip here leaves out the test body but still runs TearDown, which therefore can't assume
    // that a back end exists.
    void SetUp() override {
        GlideTest::SetUp();
        if (!shared_gl())
            GTEST_SKIP() << "no OpenGL 3.3 context";
    }

    // Opens Glide and puts the card's back end in place of the processor's.
    void open_on_card(uint32_t scale = 1) {
        // Without a video state, open() sets up the processor's drawing; the back end is then
        // built separately and moved in. Emptying the processor's images and depth makes sure the
        // results can come only from the card.
        setenv("RECOMP_SCALE", std::to_string(scale).c_str(), 1);
        open();
        auto made = new_glide_gl(shared_gl()->gl, scale);
        ASSERT_TRUE(std::holds_alternative<GlideGl>(made)) << std::get<std::string>(made);
        glide().gl = std::move(std::get<GlideGl>(made));
        for (auto& image : glide().images)
            image.clear();
        glide().depth.clear();
    }

    // The shared context outlives the test, so objects that aren't deleted here would pile up in
    // it. This happens before the base class takes its own state down.
    void TearDown() override {
        if (host && host->glide && host->glide->gl)
            delete_glide_gl(*host->glide->gl);
        GlideTest::TearDown();
    }

    // Writes the guest's description of a texture and a single 16-bit texel. A chain has levels
    // only when small is at least large: the default 8 and 8 gives one level, 2 and 3 give none.
    void download(uint32_t key, uint16_t texel, uint32_t small = 8, uint32_t large = 8) {
        write_u32(ctx(), info, small);
        write_u32(ctx(), info + 4, large);
        write_u32(ctx(), info + 8, 3);
        write_u32(ctx(), info + 12, 12);
        write_u32(ctx(), info + 16, texels);
        write_u16(ctx(), texels, texel);
        call("_grTexDownloadMipMap@16", {0, key, 0, info});
    }

    // A flat triangle with its right angle at (x, y).
    void triangle(float x, float y, float side, float r, float g, float b, float a, float oow) {
        // Corners are 60 bytes apart in guest memory. The last two arguments are multiplied by
        // oow, so dividing by it again gives 0.5 at each corner and the texture is sampled at the
        // same place throughout.
        for (uint32_t k = 0; k < 3; ++k)
            vertex(scratch + 60 * k, x + (k == 1 ? side : 0), y + (k == 2 ? side : 0), r, g, b, a,
                   oow, 0.5f * oow, 0.5f * oow);
        call("_grDrawTriangle@12", {scratch, scratch + 60, scratch + 120});
    }

    // Flushes and reads the back buffer.
    std::vector<uint32_t> back_pixels() {
        // Type 0 is a read lock, which merges nothing into the buffer and so needs no LFB pixels
        // prepared.
        call("_grLfbLock@24", {0, 1, 0, 0, 0, info}); // flushes
        return read_framebuffer_bgra(*glide().gl, glide().current).pixels;
    }
};

TEST_F(GlideGlTest, ThePipelineMatchesTheModel) {
    open_on_card();
    // The mask goes on first, because a clear leaves depth alone while it is off.
    call("_grDepthMask@4", {1});
    call("_grBufferClear@12", {0, 0, 0xFFFF});
    download(1, 0xB5E7);
    // Gives the fog table 64 rising entries from 40 to 40 + 3 * 63 = 229, all within a byte. They
    // sit 0x1000 above scratch, clear of the vertices that triangle() writes.
    for (uint32_t i = 0; i < 64; ++i)
        write_u8(ctx(), scratch + 0x1000 + i, static_cast<uint8_t>(40 + 3 * i));
    call("_grFogTable@4", {scratch + 0x1000});

    std::ifstream in(GLIDE_PIPELINE_CASES);
    ASSERT_TRUE(in);
    struct Case {
        std::string line;
        std::array<float, 3> expected;
    };
    std::vector<Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        // Each line holds 33 inputs, then a bar, then the expected red, green and blue.
        std::istringstream words(line.substr(0, line.find('|')));
        std::istringstream result(line.substr(line.find('|') + 1));
        // A double holds each 32-bit integer exactly, so packed colours survive the trip through
        // this vector.
        std::vector<double> v;
        double value;
        while (words >> value)
            v.push_back(value);
        ASSERT_EQ(v.size(), 33u) << line;
        Case c{line, {}};
        result >> c.expected[0] >> c.expected[1] >> c.expected[2];
        auto u = [&](std::size_t i) { return static_cast<uint32_t>(v[i]); };
        // Each case has its own 8x8 cell, 80 to a row: case 85 sits in column 5 of row 1, at (40,
        // 8). The assert keeps the grid within 640x480.
        auto x = static_cast<float>((cases.size() % 80) * 8);
        auto y = static_cast<float>((cases.size() / 80) * 8);
        ASSERT_LT(cases.size(), 80u * 60u);

        // The pixel below: plain state, depth written.
        call("_grColorCombine@20", {1, 0, 0, 0, 0});
        call("_grAlphaCombine@20", {1, 0, 0, 0, 0});
        call("_grAlphaBlendFunction@16", {4, 0, 4, 0});
        call("_grAlphaTestFunction@4", {7});
        call("_grChromakeyMode@4", {0});
        call("_grFogMode@4", {0});
        call("_grDepthBufferMode@4", {0});
        call("_grDepthMask@4", {1});
        call("_grTexSource@16", {0, 2, 0, 0});
        triangle(x, y, 8, static_cast<float>(v[29]), static_cast<float>(v[30]),
                 static_cast<float>(v[31]), 255, static_cast<float>(v[32]));

        call("_grColorCombine@20", {u(0), u(1), u(2), u(3), u(4)});
        call("_grAlphaCombine@20", {u(5), u(6), u(7), u(8), u(9)});
        call("_grConstantColorValue@4", {u(10)});
        // Texture 2 is never downloaded in this test, so a case with a zero here runs without a
        // texture behind its source.
        call("_grTexSource@16", {0, u(15) ? 1u : 2u, 0, 0});
        call("_grAlphaTestFunction@4", {u(17)});
        call("_grAlphaTestReferenceValue@4", {u(18)});
        call("_grChromakeyMode@4", {u(19)});
        call("_grChromakeyValue@4", {u(20)});
        call("_grFogMode@4", {u(21)});
        call("_grFogColorValue@4", {u(22)});
        call("_grAlphaBlendFunction@16", {u(24), u(25), 4, 0});
        call("_grDepthBufferMode@4", {u(26)});
        call("_grDepthBufferFunction@4", {u(27)});
        call("_grDepthMask@4", {u(28)});
        // Drawn over the same cell as the lower triangle, so blending and the depth test have a
        // known colour and depth to work against.
        triangle(x, y, 8, static_cast<float>(v[11]), static_cast<float>(v[12]),
                 static_cast<float>(v[13]), static_cast<float>(v[14]), static_cast<float>(v[23]));
        cases.push_back(c);
    }
    auto pixels = back_pixels();
    uint32_t mismatches = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Two pixels into the cell is well inside the triangle, whose slanted edge runs where the
        // two offsets add up to 8.
        uint32_t px = (i % 80) * 8 + 2, py = (i / 80) * 8 + 2;
        uint32_t p = pixels[py * 640 + px];
        float got[3] = {static_cast<float>(p >> 16 & 255), static_cast<float>(p >> 8 & 255),
                        static_cast<float>(p & 255)};
        for (int c = 0; c < 3; ++c) {
            // One level of rounding is allowed. Each channel beyond that is counted, but only the
            // first 20 are described.
            if (std::fabs(got[c] - cases[i].expected[c]) > 1.0f && mismatches++ < 20)
                ADD_FAILURE() << "case " << i << " channel " << c << ": " << got[c] << " not "
                              << cases[i].expected[c] << "\n  " << cases[i].line;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(GlideGlTest, TheClipWindowScalesToTheScissor) {
    open_on_card(3);
    // Cleared before the window is set, so that the whole buffer is black whatever a clear does
    // with a clip window.
    call("_grBufferClear@12", {0, 0, 0});
    call("_grClipWindow@16", {10, 20, 30, 40});
    triangle(0, 0, 1000, 255, 255, 255, 255, 1);
    auto pixels = back_pixels();
    for (uint32_t y = 0; y < 1440; y += 1) {
        for (uint32_t x = 0; x < 1920; x += 1) {
            // The edges are multiplied by 3, and the far ones are exclusive: 10 to 30 becomes
            // columns 30 to 89, and 20 to 40 becomes rows 60 to 119. The triangle reaches far
            // beyond that on both sides.
            bool inside = x >= 30 && x < 90 && y >= 60 && y < 120;
            ASSERT_EQ((pixels[y * 1920 + x] & 0xFFFFFF) != 0, inside) << x << "," << y;
        }
    }
}

TEST_F(GlideGlTest, CullingSkipsOneWindingOnly) {
    open_on_card();
    call("_grBufferClear@12", {0, 0, 0});
    call("_grCullMode@4", {1});
    // Clockwise on the screen (A < 0 with y down) is skipped; the mirror image is drawn.
    vertex(scratch, 10, 10);
    vertex(scratch + 60, 10, 50);
    vertex(scratch + 120, 50, 10);
    call("_grDrawTriangle@12", {scratch, scratch + 60, scratch + 120});
    auto skipped = back_pixels();
    EXPECT_EQ(skipped[15 * 640 + 15] & 0xFFFFFF, 0u);
    // Swapping the last two corners reverses the winding but covers the same pixels, so any
    // difference at (15, 15) comes from culling.
    call("_grDrawTriangle@12", {scratch, scratch + 120, scratch + 60});
    auto drawn = back_pixels();
    EXPECT_EQ(drawn[15 * 640 + 15] & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(GlideGlTest, EveryRgb565ValueButMagentaSurvivesAnLfbRoundTrip) {
    open_on_card();
    call("_grLfbLock@24", {1, 1, 0, 0, 0, info});
    uint32_t lfb = glide().lfb_address;
    uint32_t value = 0;
    for (uint32_t i = 0; i < 640 * 480; ++i) {
        // 0xF81F marks an unwritten pixel and would be skipped by the merge, so it can't make the
        // trip. The other 65535 values repeat more than four times over the 307200 pixels.
        if (value == 0xF81F)
            ++value;
        write_u16(ctx(), lfb + 2 * i, static_cast<uint16_t>(value));
        value = (value + 1) & 0xFFFF;
    }
    call("_grLfbUnlock@8", {1, 1});
    // Wipes the guest's copy, so the values checked below must have come back from the card.
    // 614400 is 640 * 480 * 2 bytes.
    fill_guest(ctx(), lfb, 0, 614400);
    call("_grLfbLock@24", {0, 1, 0, 0, 0, info});
    value = 0;
    for (uint32_t i = 0; i < 640 * 480; ++i) {
        if (value == 0xF81F)
            ++value;
        ASSERT_EQ(read_u16(ctx(), lfb + 2 * i), value) << i;
        value = (value + 1) & 0xFFFF;
    }
}

TEST_F(GlideGlTest, AnAllMagentaLfbLeavesTheBufferAlone) {
    open_on_card();
    call("_grBufferClear@12", {0x00123456, 0, 0});
    // The lock fills the LFB with 0xF81F and nothing is stored before the unlock, so the cleared
    // colour has to survive at each pixel.
    call("_grLfbLock@24", {1, 1, 0, 0, 0, info});
    call("_grLfbUnlock@8", {1, 1});
    auto pixels = back_pixels();
    for (uint32_t p : pixels)
        ASSERT_EQ(p & 0xFFFFFF, 0x123456u);
}

TEST_F(GlideGlTest, AReplacedTextureIsDeletedAtTheSwapOnceNothingNeedsIt) {
    open_on_card();
    download(7, 0xF00F);
    call("_grTexSource@16", {0, 7, 0, 0});
    call("_grColorCombine@20", {3, 8, 0, 1, 0});
    triangle(0, 0, 20, 0, 0, 0, 255, 1);
    call("_grBufferSwap@4", {0});
    ASSERT_EQ(glide().gl->textures.size(), 1u);
    // Kept only to compare addresses later; the object may be gone after the next swap, so it must
    // not be dereferenced.
    const GlideTexture* first = glide().gl->textures.begin()->first;

    download(7, 0xF0F0);
    // The source isn't set again: it names key 7, and the draw must pick up the new download by
    // itself.
    triangle(0, 0, 20, 0, 0, 0, 255, 1);
    call("_grBufferSwap@4", {0});
    ASSERT_EQ(glide().gl->textures.size(), 1u);
    EXPECT_NE(glide().gl->textures.begin()->first, first);
    // The card's map is keyed by the address of the guest texture object and not by the guest's
    // key, so a new download gets an entry of its own. The old entry goes at the swap, which
    // leaves one.
    EXPECT_EQ(glide().gl->textures.begin()->first, glide().textures.at(7).get());
    auto front = glide_front_bgra(*host);
    ASSERT_TRUE(front);
    // 0xF0F0 holds four bits each of alpha, red, green and blue, so it comes out as full green;
    // the texture it replaced would be blue.
    EXPECT_EQ(front->pixels[2 * 640 + 2] & 0xFFFFFF, 0x00FF00u);
}

TEST_F(GlideGlTest, AChainWithoutLevelsDrawsWhite) {
    open_on_card();
    call("_grBufferClear@12", {0, 0, 0});
    download(3, 0x1234, 2, 3); // small LOD below large: no level
    call("_grTexSource@16", {0, 3, 0, 0});
    call("_grColorCombine@20", {3, 8, 0, 1, 0});
    triangle(0, 0, 20, 0, 0, 0, 255, 1);
    auto pixels = back_pixels();
    EXPECT_EQ(pixels[2 * 640 + 2] & 0xFFFFFF, 0xFFFFFFu);
    // No OpenGL texture is made for a chain without levels, so nothing is left to delete at the
    // swap.
    EXPECT_TRUE(glide().gl->textures.empty());
}

TEST_F(GlideGlTest, DepthStartsAtTheFarEndSoANearTestPassesOnlyWhereSomethingIsNearer) {
    open_on_card();
    // Without a depth clear: 1.0 everywhere, the card's form of zero w.
    call("_grDepthBufferMode@4", {1});
    call("_grDepthBufferFunction@4", {4}); // w > stored: 1/w < 1.0
    // An oow of 0.5 means a w of 2, and 0.5 is below the starting 1.0. Had the buffer started at
    // 0, nothing could pass and the pixel would stay black.
    triangle(0, 0, 20, 255, 0, 0, 255, 0.5f);
    auto pixels = back_pixels();
    EXPECT_EQ(pixels[2 * 640 + 2] & 0xFFFFFF, 0xFF0000u);
}

TEST_F(GlideGlTest, TheFrameCaptureReadsTheFrontBuffer) {
    open_on_card();
    call("_grBufferClear@12", {0x00102030, 0, 0});
    call("_grBufferSwap@4", {0});
    auto picture = glide_front_bgra(*host);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 640u);
    EXPECT_EQ(picture->pixels[0] & 0xFFFFFF, 0x102030u);
    // While the card draws there is no processor picture to hand out. The window gets the texture
    // of the front framebuffer instead, the one that current does not point at.
    EXPECT_FALSE(glide_software_picture(*host));
    EXPECT_EQ(glide_gl_picture(*host), glide().gl->framebuffers[1 - glide().current].color_texture);
}

// Takes the place of glCheckFramebufferStatus and reports a status other than complete, whatever
// the target.
GLenum incomplete_status(GLenum) {
    return 0x8CD6;
}

TEST_F(GlideGlTest, AnIncompleteFramebufferFailsWithItsStatus) {
    // Changes a copy of the table, so the other tests keep the real functions. At scale 2 the
    // message has to name the scaled size, 1280x960.
    GlFunctions wrapped = shared_gl()->gl;
    wrapped.glCheckFramebufferStatus = incomplete_status;
    auto made = new_glide_gl(wrapped, 2);
    ASSERT_TRUE(std::holds_alternative<std::string>(made));
    EXPECT_EQ(std::get<std::string>(made), "a 1280x960 buffer can't be drawn to (status 0x8cd6)");
}

// The window's table with counting deletes, for the opens that go through a video state.
struct Deletes {
    int framebuffers = 0;
    int programs = 0;
    int buffers = 0;
};
// Global because OpenGL's table holds plain function pointers, which can't carry a counter with
// them. The real functions below must be filled in before a counting one is called.
Deletes deletes;
glDeleteFramebuffers_fn real_delete_framebuffers = nullptr;
glDeleteProgram_fn real_delete_program = nullptr;
glDeleteBuffers_fn real_delete_buffers = nullptr;

void counted_delete_framebuffers(GLsizei n, const GLuint* names) {
    // Adds the number of names, not of calls, so one call that deletes several objects counts them
    // all.
    deletes.framebuffers += n;
    real_delete_framebuffers(n, names);
}
void counted_delete_program(GLuint program) {
    ++deletes.programs;
    real_delete_program(program);
}
void counted_delete_buffers(GLsizei n, const GLuint* names) {
    deletes.buffers += n;
    real_delete_buffers(n, names);
}

// Adds a video state to the fixture, so that open() itself decides between the card and the
// processor.
class GlideGlWindow : public GlideGlTest {
protected:
    // A video state that draws with OpenGL through the given table.
    void use_window(const GlFunctions& functions) {
        // Must run before open(), which looks for an OpenGL table here when it chooses how to
        // draw.
        host->video = std::make_unique<VideoState>();
        host->video->gl.emplace().functions = functions;
    }
    void TearDown() override {
        // The back end is deleted first, because it keeps a pointer to the function table and that
        // table lives in the video state.
        GlideGlTest::TearDown();
        if (host)
            host->video.reset();
    }
};

TEST_F(GlideGlWindow, AFailedSetUpFallsBackToTheProcessorAndSaysWhy) {
    GlFunctions wrapped = shared_gl()->gl;
    wrapped.glCheckFramebufferStatus = incomplete_status;
    use_window(wrapped);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    open();
    std::string out = ::testing::internal::GetCapturedStdout();
    // The reason goes to stderr and the usual size line to stdout, and opening still succeeds,
    // with images allocated for the processor.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Glide is drawn by the processor: a 640x480 buffer can't be drawn to (status "
              "0x8cd6)\n");
    EXPECT_EQ(out, "Glide at 640x480, drawn by the processor\n");
    EXPECT_FALSE(glide().gl);
    EXPECT_EQ(glide().images[0].size(), 640u * 480u);
}

TEST_F(GlideGlWindow, ASecondOpenDeletesTheOldBackEndsObjects) {
    GlFunctions counting = shared_gl()->gl;
    // Saved before the table is changed, so the counting functions can pass each call on and the
    // objects really are deleted.
    real_delete_framebuffers = counting.glDeleteFramebuffers;
    real_delete_program = counting.glDeleteProgram;
    real_delete_buffers = counting.glDeleteBuffers;
    counting.glDeleteFramebuffers = counted_delete_framebuffers;
    counting.glDeleteProgram = counted_delete_program;
    counting.glDeleteBuffers = counted_delete_buffers;
    use_window(counting);
    ::testing::internal::CaptureStdout();
    open();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Glide at 640x480, drawn by the graphics card\n");
    ASSERT_TRUE(glide().gl);
    // Starts the count after the first open, so only what the second one deletes is measured.
    deletes = {};
    open();
    // Two Glide buffers, the base, cursor and read buffers; the Glide and picture programs.
    EXPECT_EQ(deletes.framebuffers, 5);
    EXPECT_EQ(deletes.programs, 2);
    EXPECT_EQ(deletes.buffers, 1);
    EXPECT_TRUE(glide().gl);
}

} // namespace
} // namespace recomp
