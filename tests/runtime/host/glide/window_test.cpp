/*
 * Checks locks, clears, swaps, the saved cursor area and the start-up settings of Glide while the
 * processor draws. Calls go through the guest's entry points, and results are read from guest
 * memory or straight from the host's images. A write lock fills the LFB with 0xF81F, the test
 * stores 16-bit pixels there, and the unlock merges those that differ from 0xF81F into the scaled
 * image. A swap then makes the back image the front one. Locks and swaps act on what earlier calls
 * left behind, so the order of steps in a test matters.
 */
#include "glide_fixture.h"

#include "host/ddraw/ddraw.h"
#include "host/glide/window.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace recomp {
namespace {

using testing::glide_fake_now;
using testing::GlideTest;

// Guest address of the 20-byte block that a lock fills in; it has to stay clear of the LFB itself.
constexpr uint32_t info = 0x00200000;
constexpr uint32_t write_lock = 1;
constexpr uint32_t read_lock = 0;
// These are the buffer numbers the guest passes, not indexes into images: the back buffer is
// images[current], and current flips at each swap.
constexpr uint32_t front = 0;
constexpr uint32_t back = 1;

// A file that can't be opened gives an empty vector, which the callers catch by checking the size.
std::vector<char> file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class GlideBuffers : public GlideTest {
protected:
    // The variable must be set before open(), which reads the scale from it.
    void open_at(uint64_t scale) {
        setenv("RECOMP_SCALE", std::to_string(scale).c_str(), 1);
        open();
    }

    uint32_t lock(uint32_t type, uint32_t buffer) {
        return call("_grLfbLock@24", {type, buffer, 0, 0, 0, info});
    }
    uint32_t unlock(uint32_t type, uint32_t buffer) {
        return call("_grLfbUnlock@8", {type, buffer});
    }
    void clear(uint32_t color, uint32_t depth = 0) { call("_grBufferClear@12", {color, 0, depth}); }
    void swap() { call("_grBufferSwap@4", {1}); }

    uint32_t lfb() { return glide().lfb_address; }
    // The LFB stays 640 pixels wide at each scale, with two bytes per pixel: (7, 2) lands at byte
    // 2 * (2 * 640 + 7) = 2574. Write only after a write lock, since the lock refills the whole
    // area.
    void lfb_pixel(uint32_t x, uint32_t y, uint16_t value) {
        write_u16(ctx(), lfb() + 2 * (y * 640 + x), value);
    }

    // Draws a 4x4 pointer at the cursor through a write lock of the back buffer.
    void draw_pointer(int32_t x, int32_t y) {
        // The cursor is placed before the lock, so the area saved for this frame is the one that
        // the pointer is about to cover.
        host->cursor_pos = {x, y};
        lock(write_lock, back);
        for (int32_t dy = 0; dy < 4; ++dy)
            for (int32_t dx = 0; dx < 4; ++dx)
                lfb_pixel(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy), 0xFFFF);
        unlock(write_lock, back);
    }

    const std::vector<uint32_t>& front_image() { return glide().images[1 - glide().current]; }
    const std::vector<uint32_t>& back_image() { return glide().images[glide().current]; }

    // The guest pixels of the image that are not `colour`.
    std::vector<std::pair<uint32_t, uint32_t>> off_colour(const std::vector<uint32_t>& image,
                                                          uint32_t colour) {
        // Reads just the top left pixel of each scale block, so the result is in guest pixels. The
        // scan goes row by row, which makes the first entry the top left corner of a marked
        // rectangle.
        std::vector<std::pair<uint32_t, uint32_t>> found;
        uint64_t s = glide().scale;
        for (uint32_t y = 0; y < 480; ++y)
            for (uint32_t x = 0; x < 640; ++x)
                if (image[(y * s) * glide().width + x * s] != colour)
                    found.push_back({x, y});
        return found;
    }
};

TEST_F(GlideBuffers, AWriteLockFillsTheLfbAndDescribesIt) {
    open();
    // The fill makes untouched words visible: the first word must still read 0xEEEEEEEE after the
    // lock, while the four after it are written. The 1280 below is the row length in bytes, 640 *
    // 2.
    fill_guest(ctx(), info, 0xEE, 20);
    EXPECT_EQ(lock(write_lock, back), 1u);
    EXPECT_EQ(read_u32(ctx(), info), 0xEEEEEEEEu);
    EXPECT_EQ(read_u32(ctx(), info + 4), lfb());
    EXPECT_EQ(read_u32(ctx(), info + 8), 1280u);
    EXPECT_EQ(read_u32(ctx(), info + 12), 0u);
    EXPECT_EQ(read_u32(ctx(), info + 16), 0u);
    for (uint32_t i = 0; i < 640 * 480; ++i)
        ASSERT_EQ(read_u16(ctx(), lfb() + 2 * i), 0xF81F) << i;
    EXPECT_EQ(glide().lfb_locks, 1.0);
}

TEST_F(GlideBuffers, TheMergeCoversScaleBlocksAndSkipsUnwrittenPixelsAtEveryScale) {
    auto lfb_bytes = file_bytes(GLIDE_LFB_PICTURE);
    auto colours = file_bytes(GLIDE_LFB_COLOURS);
    ASSERT_EQ(lfb_bytes.size(), 614400u);
    ASSERT_EQ(colours.size(), 4u * 307200u);
    for (uint64_t scale = 1; scale <= 6; ++scale) {
        open_at(scale);
        ASSERT_EQ(glide().scale, scale);
        // The comparison below covers the pixels that the merge skips too, so this colour has to
        // agree with the reference picture there.
        clear(0x00123456);
        lock(write_lock, back);
        copy_to_guest(
            ctx(), lfb(),
            std::span(reinterpret_cast<const uint8_t*>(lfb_bytes.data()), lfb_bytes.size()));
        unlock(write_lock, back);
        const auto& image = back_image();
        uint64_t width = glide().width;
        uint32_t mismatches = 0;
        // Stops after the row in which the fourth mismatch turns up, so a broken merge doesn't
        // flood the log with one failure per pixel.
        for (uint64_t y = 0; y < glide().height && mismatches < 4; ++y) {
            for (uint64_t x = 0; x < width; ++x) {
                uint32_t expected;
                // Integer division maps a block back to its guest pixel: at scale 3, columns 6 to
                // 8 all expect guest column 2.
                std::memcpy(&expected, colours.data() + 4 * ((y / scale) * 640 + x / scale), 4);
                if (image[y * width + x] != expected && mismatches++ < 4)
                    ADD_FAILURE() << "scale " << scale << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(GlideBuffers, ALockAndUnlockWithNothingWrittenLeaveTheTargetAsItWas) {
    open_at(2);
    clear(0x00ABCDEF);
    std::vector<uint32_t> before = back_image();
    lock(write_lock, back);
    // Storing 0xF81F by hand is the same as storing nothing, because the merge can tell unwritten
    // pixels only by that value.
    lfb_pixel(3, 3, 0xF81F);
    unlock(write_lock, back);
    EXPECT_EQ(back_image(), before);
}

TEST_F(GlideBuffers, AReadLockAtScale3TakesEachBlocksTopLeftPixelCutTo565) {
    open_at(3);
    // The multiplier gives neighbouring pixels unrelated colours, so taking the wrong pixel of a
    // 3x3 block shows up. The other image is plain white, which exposes a read from the wrong
    // buffer.
    auto& image = glide().images[glide().current];
    for (uint64_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    glide().images[1 - glide().current].assign(image.size(), 0x00FFFFFF);
    EXPECT_EQ(lock(read_lock, back), 1u);
    for (uint32_t y = 0; y < 480; y += 7) {
        for (uint32_t x = 0; x < 640; x += 5) {
            uint32_t p = image[(3 * y) * 1920 + 3 * x];
            // The low bits are dropped, not rounded: 0x123456 gives red 2, green 13 and blue 10,
            // which pack to 0x11AA.
            uint16_t cut =
                static_cast<uint16_t>((p >> 19 & 31) << 11 | (p >> 10 & 63) << 5 | (p >> 3 & 31));
            ASSERT_EQ(read_u16(ctx(), lfb() + 2 * (y * 640 + x)), cut) << x << "," << y;
        }
    }
    lock(read_lock, front);
    EXPECT_EQ(read_u16(ctx(), lfb()), 0xFFFF);
    EXPECT_EQ(unlock(read_lock, front), 1u);
}

TEST_F(GlideBuffers, AFrontUnlockIsShownAtOnceWithoutTouchingTheCursorOrTheBase) {
    open();
    clear(0x00000080);
    swap();
    uint64_t pictures = glide().picture_count;
    lock(write_lock, front);
    // A lock of the front buffer must not copy the base in; that belongs to the first back buffer
    // write lock of a 2D-only frame.
    EXPECT_FALSE(glide().base_applied);
    lfb_pixel(0, 0, 0xFFFF);
    unlock(write_lock, front);
    EXPECT_EQ(glide().picture_count, pictures + 1);
    EXPECT_EQ(front_image()[0], 0x00FFFFFFu);
    EXPECT_TRUE(glide().cursor_save.pixels.empty());

    // The capture is in red, green, blue order: the white pixel just stored comes first, then the
    // cleared 0x000080 as 0, 0, 128.
    auto capture = capture_frame_rgb(ctx());
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->width, 640u);
    EXPECT_EQ(capture->height, 480u);
    EXPECT_EQ(std::vector<uint8_t>(capture->rgb.begin(), capture->rgb.begin() + 6),
              (std::vector<uint8_t>{255, 255, 255, 0, 0, 128}));
}

TEST_F(GlideBuffers, TheCursorAreaIsClippedToTheScreen) {
    struct Case {
        int32_t x, y;
        uint64_t left, top, width, rows;
    };
    // The area runs from 16 pixels left of and above the cursor to 32 right of it and 48 below,
    // 48x64 when nothing is cut off. At (5, 5) the left and top stop at 0, leaving 5 + 32 = 37 by
    // 5 + 48 = 53. At (630, 470) it starts at (614, 454), and 26 pixels remain each way.
    const Case cases[] = {
        {5, 5, 0, 0, 37, 53},
        {630, 470, 614, 454, 26, 26},
        {320, 240, 304, 224, 48, 64},
    };
    for (uint64_t scale : {1u, 2u}) {
        for (const Case& c : cases) {
            open_at(scale);
            clear(0);
            host->cursor_pos = {c.x, c.y};
            lock(write_lock, back);
            unlock(write_lock, back);
            const CursorSave& save = glide().cursor_save;
            EXPECT_EQ(save.x, c.left * scale);
            EXPECT_EQ(save.y, c.top * scale);
            EXPECT_EQ(save.width, c.width * scale);
            // The save holds host pixels, so its size grows with the square of the scale.
            EXPECT_EQ(save.pixels.size(), c.width * c.rows * scale * scale);
        }
    }
}

TEST_F(GlideBuffers, TwoDOnlyFramesStartFromTheBaseSoThePointerLeavesNoTrail) {
    open_at(2);
    clear(0x000000FF);
    draw_pointer(100, 100);
    swap();
    EXPECT_EQ(off_colour(front_image(), 0xFF).size(), 16u);

    // No clear happens in these frames, which keeps them 2D-only. Without the base, an older
    // pointer would stay in the picture and the count would exceed 16.
    for (auto [x, y] : {std::pair{300, 300}, {500, 400}, {10, 10}}) {
        draw_pointer(x, y);
        EXPECT_TRUE(glide().base_applied);
        swap();
        auto marked = off_colour(front_image(), 0xFF);
        ASSERT_EQ(marked.size(), 16u) << x;
        EXPECT_EQ(marked.front(), (std::pair<uint32_t, uint32_t>(x, y)));
    }

    // A second write lock of one frame doesn't copy the base in again.
    draw_pointer(200, 200);
    // Copying the base again would wipe out the pointer just merged, and the count would be 0.
    lock(write_lock, back);
    EXPECT_EQ(off_colour(back_image(), 0xFF).size(), 16u);
}

TEST_F(GlideBuffers, AThreeDFrameWithoutACursorSaveDropsTheOlderArea) {
    open();
    clear(0x000000FF);
    draw_pointer(100, 100); // saves the blue area around (100, 100)
    swap();
    clear(0x00FF0000); // a 3D frame that saves nothing
    swap();
    EXPECT_TRUE(glide().cursor_save.pixels.empty());
    lock(write_lock, back); // a 2D-only frame starts from the red picture alone
    // The lock alone brings the base in, so no unlock is needed before looking. A stale save
    // pasted over it would leave blue pixels around (100, 100).
    EXPECT_TRUE(off_colour(back_image(), 0x00FF0000).empty());
}

TEST_F(GlideBuffers, ClearsFollowTheMasks) {
    struct Case {
        bool color_mask, depth_mask;
        uint32_t depth;
        float stored;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // Only the low 16 bits of the depth count, and 0xFFFF there stands for infinity: 0x12345678
    // stores 0x5678, 0xABCDFFFF stores infinity. With the depth mask off, the 0 from opening
    // stays.
    const Case cases[] = {
        {true, false, 0xFFFF, 0.0f},         {false, true, 0xFFFF, infinity},
        {true, true, 0x12345678, 0x5678},    {false, false, 0, 0.0f},
        {false, true, 0xABCDFFFF, infinity},
    };
    for (const Case& c : cases) {
        open();
        call("_grColorMask@8", {c.color_mask, 0});
        call("_grDepthMask@4", {c.depth_mask});
        clear(0xFF112233, c.depth);
        EXPECT_EQ(back_image()[1234], c.color_mask ? 0x00112233u : 0u);
        EXPECT_EQ(glide().depth[4321], c.stored);
        EXPECT_EQ(front_image()[0], 0u);
        // A clear makes the frame 3D only when it writes colour; one that writes depth alone does
        // not.
        EXPECT_EQ(glide().frame_has_3d, c.color_mask);
    }
}

TEST_F(GlideBuffers, SwapsCountAndKeepTheLongestGapOnTheHostClock) {
    open();
    uint64_t previous = glide_fake_now;
    double longest = 0;
    // Comparisons with NaN are false, so the first swap has to replace this value outright; a
    // plain maximum could keep it for good.
    glide().longest_swap = std::numeric_limits<double>::quiet_NaN();
    for (uint64_t gap_ms : {50u, 120u, 80u}) {
        glide_fake_now += gap_ms * 1'000'000;
        longest = std::max(longest, static_cast<double>(glide_fake_now - previous) / 1e9);
        previous = glide_fake_now;
        swap();
        // The next gap starts at the time the swap itself recorded.
        previous = glide().last_swap;
    }
    EXPECT_EQ(glide().swap_count, 3u);
    EXPECT_EQ(glide().picture_count, 3u);
    EXPECT_DOUBLE_EQ(glide().longest_swap, longest);
    // Three flips starting from 0 end at 1.
    EXPECT_EQ(glide().current, 1u);
}

TEST_F(GlideBuffers, TheLfbTraceLinesDescribeLocksAndWrittenPixels) {
    open();
    ctx().trace_filter = "lfb";
    ::testing::internal::CaptureStdout();
    lock(write_lock, back);
    // A stored 0 counts as written, since only 0xF81F means untouched. The two pixels give the
    // ranges 7-600 and 2-470 in the expected text.
    lfb_pixel(7, 2, 0);
    lfb_pixel(600, 470, 0x1234);
    unlock(write_lock, back);
    // This lock refills the LFB, so the earlier pixels aren't counted again. The unlock names the
    // other buffer, and its line reports that one, with zeros for the empty ranges.
    lock(write_lock, back);
    unlock(write_lock, front);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "lfb lock kind 1 buffer 1 mode 0 origin 0 frame 0 3d false queued false\n"
                   "lfb unlock buffer 1: 2 pixels written, x 7-600, y 2-470\n"
                   "lfb lock kind 1 buffer 1 mode 0 origin 0 frame 0 3d false queued false\n"
                   "lfb unlock buffer 0: 0 pixels written, x 0-0, y 0-0\n");
}

using GlideBuffersDeath = GlideBuffers;

// Unlocking a read lock has nothing to merge and so succeeds without an open Glide; the other two
// calls end the process. EXPECT_DEATH runs them in a child process, so the test itself carries on.
TEST_F(GlideBuffersDeath, LfbAccessNeedsAnOpenGlide) {
    EXPECT_EQ(unlock(read_lock, back), 1u);
    EXPECT_DEATH(lock(read_lock, back), "Glide isn't open");
    EXPECT_DEATH(unlock(write_lock, back), "Glide isn't open");
}

// The swap still marks the frame as paced, but it must not create the Glide state as a side
// effect.
TEST_F(GlideBuffers, ASwapBeforeOpeningStillPresents) {
    EXPECT_EQ(call("_grBufferSwap@4", {0}), 0u);
    EXPECT_TRUE(host->frame_paced);
    EXPECT_FALSE(host->glide);
}

TEST_F(GlideBuffers, TheScaleSettingIsADecimalWithinSixtyFourBits) {
    struct Case {
        const char* value; // nullptr: unset
        uint64_t scale;
    };
    // Numbers are held to 1 through 6, and text that isn't an unsigned decimal gives 3. 4294967297
    // would become 1 if it were cut to 32 bits, yet must give 6; 2 to the power of 64 no longer
    // fits and counts as unreadable.
    const Case cases[] = {
        {"+2", 2},
        {"0", 1},
        {"9", 6},
        {"a", 3},
        {"", 3},
        {nullptr, 3},
        {"-2", 3},
        {"4294967297", 6},
        {"18446744073709551615", 6},
        {"18446744073709551616", 3},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv("RECOMP_SCALE", c.value, 1);
        else
            unsetenv("RECOMP_SCALE");
        EXPECT_EQ(glide_scale_setting(), c.scale) << (c.value ? c.value : "unset");
    }
    // This is 2 to the power of 32, which a cut to 32 bits would turn into 0 threads.
    setenv("RECOMP_THREADS", "4294967296", 1);
    EXPECT_EQ(glide_thread_setting(), 4294967296u);
    setenv("RECOMP_THREADS", "x", 1);
    EXPECT_GE(glide_thread_setting(), 1u);
}

TEST_F(GlideBuffers, OpenPrintsTheSizeAndTheDrawerAndStartsClean) {
    setenv("RECOMP_SCALE", "2", 1);
    ::testing::internal::CaptureStdout();
    open();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Glide at 1280x960, drawn by the processor\n");
    EXPECT_EQ(glide().images[0].size(), 1280u * 960u);
    EXPECT_EQ(glide().depth.size(), 1280u * 960u);
    EXPECT_FALSE(glide().gl);
    uint32_t first_lfb = lfb();
    // Moves the render state away from its defaults, so that the comparison after the second open
    // proves a reset.
    call("_grConstantColorValue@4", {5});
    open();
    EXPECT_NE(lfb(), first_lfb);
    EXPECT_TRUE(glide().render == RenderState{});
}

} // namespace
} // namespace recomp
