/*
 * Runs BltFast and Blt through the surface's vtable and compares the resulting pixels with values
 * worked out on the host. Surfaces are built in guest memory with a known pattern and guard bytes
 * around them. The tests copy the pixels out before the call, make the call, read them again and
 * then check that the guards are untouched. Tests that go through several cases clear the surface
 * table and the guard list together before building the next pair. The last test covers surface
 * sizes whose product overflows.
 */
#include "ddraw_fixture.h"

#include "host/mod/com.h"

#include <cstring>

namespace recomp {
namespace {

using testing::DirectDrawTest;

// A write that strays up to 64 bytes before or after the pixels lands in the guard and is noticed;
// one that goes farther is not.
constexpr uint32_t guard = 64;
constexpr uint8_t sentinel = 0xA5;

// Surfaces registered by hand, each block with sentinel bytes before and after it.
class Blits : public DirectDrawTest {
protected:
    void SetUp() override {
        DirectDrawTest::SetUp();
        // make() copies surface_vtable into each object, so this has to run before the first
        // surface is made.
        direct_draw(); // builds the vtables
    }

    // Rows are packed with no padding, width * bytes apart. The pattern 7i + 1 repeats after 256
    // pixels in 8 bits, so on large 8-bit surfaces equal values don't prove equal positions.
    uint32_t make(uint32_t width, uint32_t height, uint32_t bytes) {
        uint32_t size = width * height * bytes;
        uint32_t block = guest_alloc(ctx(), size + 2 * guard);
        fill_guest(ctx(), block, sentinel, size + 2 * guard);
        uint32_t object = new_com_object(ctx(), host->ddraw.surface_vtable);
        // The record points past the leading guard, while guards keeps the start of the block and
        // the size without guards.
        host->ddraw.surfaces[object] = {width, height, block + guard, 0, bytes, 0};
        guards.push_back({block, size});
        // Recognisable pixels: each its own index, low byte first.
        for (uint32_t i = 0; i < width * height; ++i) {
            if (bytes == 1)
                write_u8(ctx(), block + guard + i, static_cast<uint8_t>(i * 7 + 1));
            else
                write_u16(ctx(), block + guard + 2 * i, static_cast<uint16_t>(i * 7 + 1));
        }
        return object;
    }

    uint32_t pixel(uint32_t object, uint32_t x, uint32_t y) {
        const auto& s = host->ddraw.surfaces.at(object);
        uint32_t at = s.pixels + (y * s.width + x) * s.bytes_per_pixel;
        return s.bytes_per_pixel == 1 ? read_u8(ctx(), at) : read_u16(ctx(), at);
    }

    // A host copy in row order, with pixel (x, y) at y * width + x, so it keeps the old picture
    // while the guest memory changes.
    std::vector<uint32_t> pixels(uint32_t object) {
        const auto& s = host->ddraw.surfaces.at(object);
        std::vector<uint32_t> all;
        for (uint32_t y = 0; y < s.height; ++y)
            for (uint32_t x = 0; x < s.width; ++x)
                all.push_back(pixel(object, x, y));
        return all;
    }

    // A failed ASSERT leaves only this helper, not the test that called it, so the remaining cases
    // still run.
    void expect_guards_intact() {
        for (auto [block, size] : guards)
            for (uint32_t i = 0; i < guard; ++i) {
                ASSERT_EQ(read_u8(ctx(), block + i), sentinel) << "before a block, byte " << i;
                ASSERT_EQ(read_u8(ctx(), block + guard + size + i), sentinel)
                    << "after a block, byte " << i;
            }
    }

    uint32_t rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        // Sixteen slots are used in turn, so a returned address holds its rectangle until the
        // sixteenth call after it. They end below scratch + 0x1000.
        uint32_t at = scratch + 0x100 * static_cast<uint32_t>(rects++ % 16);
        write_u32(ctx(), at, static_cast<uint32_t>(left));
        write_u32(ctx(), at + 4, static_cast<uint32_t>(top));
        write_u32(ctx(), at + 8, static_cast<uint32_t>(right));
        write_u32(ctx(), at + 12, static_cast<uint32_t>(bottom));
        return at;
    }

    std::vector<std::pair<uint32_t, uint32_t>> guards;
    uint32_t rects = 0;
};

// The blit as a model: every destination pixel in the clipped area takes the source's old value.
struct Model {
    uint32_t width, height, bytes;
    std::vector<uint32_t> values;
};

TEST_F(Blits, CopiesClipToBothSurfacesAndNeverStretch) {
    struct Case {
        const char* name;
        uint32_t dst_w, dst_h, dst_bytes, src_w, src_h, src_bytes;
        int32_t x, y;
        int32_t left, top, right, bottom;
        bool keyed;
        uint16_t key;
        uint32_t changed; // destination pixels written
    };
    // At (600, 400) only 40 columns and 80 rows of the destination remain. A negative coordinate
    // is taken as a huge unsigned number, so the copy is dropped as a whole and not clipped to the
    // visible part.
    const Case cases[] = {
        {"to (600, 400)", 640, 480, 2, 100, 100, 2, 600, 400, 0, 0, 100, 100, false, 0, 40 * 80},
        {"8-bit to (600, 400)", 640, 480, 1, 100, 100, 1, 600, 400, 0, 0, 100, 100, false, 0,
         40 * 80},
        {"source rectangle past its surface", 50, 50, 2, 20, 20, 2, 0, 0, 10, 10, 40, 40, false, 0,
         100},
        {"negative left", 50, 50, 2, 20, 20, 2, 0, 0, -5, 0, 10, 10, false, 0, 0},
        {"negative top", 50, 50, 2, 20, 20, 2, 0, 0, 0, -5, 10, 10, false, 0, 0},
        {"bottom above top", 50, 50, 2, 20, 20, 2, 0, 0, 0, 10, 10, 5, false, 0, 0},
        {"negative x", 50, 50, 2, 20, 20, 2, -1, 0, 0, 0, 10, 10, false, 0, 0},
        {"1 to 2 bytes", 30, 30, 2, 20, 20, 1, 3, 4, 0, 0, 20, 20, false, 0, 400},
        {"2 to 1 byte", 30, 30, 1, 20, 20, 2, 3, 4, 0, 0, 20, 20, false, 0, 400},
        // Pixel i holds 7i + 1 in its low byte: index 1 + 7 * 73 = 512 is 0 in 8 bits.
        {"key 0 on 1 byte", 30, 30, 1, 20, 20, 1, 0, 0, 0, 0, 20, 20, true, 0, 400 - 2},
        {"key above 255 on 1 byte", 30, 30, 1, 20, 20, 1, 0, 0, 0, 0, 20, 20, true, 0x100 | 8, 400},
        {"key 8 on 1 byte", 30, 30, 1, 20, 20, 1, 0, 0, 0, 0, 20, 20, true, 8, 400 - 2},
        {"key 8 on 2 bytes", 30, 30, 2, 20, 20, 2, 0, 0, 0, 0, 20, 20, true, 8, 400 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->ddraw.surfaces.clear();
        guards.clear();
        uint32_t dst = make(c.dst_w, c.dst_h, c.dst_bytes);
        uint32_t src = make(c.src_w, c.src_h, c.src_bytes);
        // Set for unkeyed rows too: there the key is 0 and must be ignored, since 8-bit sources do
        // hold pixels of value 0.
        host->ddraw.surfaces.at(src).color_key = c.key;
        auto before = pixels(dst);
        auto source = pixels(src);
        call_slot(dst, oracle().method("IDirectDrawSurface", "BltFast").offset,
                  {static_cast<uint32_t>(c.x), static_cast<uint32_t>(c.y), src,
                   rect(c.left, c.top, c.right, c.bottom),
                   c.keyed ? oracle().number("value DDBLTFAST_SRCCOLORKEY") : 0u});
        auto after = pixels(dst);
        uint32_t changed = 0;
        for (uint32_t y = 0; y < c.dst_h; ++y)
            for (uint32_t x = 0; x < c.dst_w; ++x) {
                uint32_t i = y * c.dst_w + x;
                // Where the model takes the pixel from, and whether it writes it.
                uint64_t sx =
                    uint64_t{static_cast<uint32_t>(c.left)} + x - static_cast<uint32_t>(c.x);
                uint64_t sy =
                    uint64_t{static_cast<uint32_t>(c.top)} + y - static_cast<uint32_t>(c.y);
                // The same unsigned reading as the table: left -5 becomes 4294967291, which isn't
                // below right 10, so no pixel is inside. The first two comparisons also guard sx
                // and sy, which wrap when x or y lies before the corner.
                bool inside = x >= static_cast<uint32_t>(c.x) && y >= static_cast<uint32_t>(c.y) &&
                              sx < std::min<uint64_t>(c.src_w, static_cast<uint32_t>(c.right)) &&
                              sy < std::min<uint64_t>(c.src_h, static_cast<uint32_t>(c.bottom)) &&
                              static_cast<uint32_t>(c.left) < static_cast<uint32_t>(c.right) &&
                              static_cast<uint32_t>(c.top) < static_cast<uint32_t>(c.bottom);
                uint32_t expected = before[i];
                if (inside) {
                    uint32_t value = source[sy * c.src_w + sx];
                    // The key is compared with the source value before conversion and at full
                    // width. A key of 0x108 therefore never matches a byte, although its low byte
                    // 8 is in the source.
                    if (!(c.keyed && value == c.key)) {
                        // Going from 2 bytes to 1 keeps the low byte; going from 1 to 2 leaves the
                        // high byte 0.
                        expected = c.dst_bytes == 1 ? (value & 0xFF) : value;
                        ++changed;
                    }
                }
                ASSERT_EQ(after[i], expected) << x << "," << y;
            }
        // Ties the model to a number worked out by hand, so a mistake shared by model and blit
        // doesn't pass unseen.
        EXPECT_EQ(changed, c.changed);
        expect_guards_intact();
    }
}

TEST_F(Blits, OverlapsWithinOneSurfaceReadTheOldPixels) {
    struct Shift {
        int32_t dx, dy;
    };
    // The shifts go down, up, left and right because the safe copying order depends on the
    // direction: moving down by a row, a copy from top to bottom would read rows it has already
    // overwritten.
    for (uint32_t bytes : {1u, 2u})
        for (bool keyed : {false, true})
            for (Shift shift :
                 {Shift{3, 2}, Shift{-3, -2}, Shift{4, -1}, Shift{-4, 1}, Shift{0, 1}}) {
                SCOPED_TRACE(::testing::Message() << bytes << " bytes, keyed " << keyed << ", by "
                                                  << shift.dx << "," << shift.dy);
                host->ddraw.surfaces.clear();
                guards.clear();
                uint32_t s = make(24, 16, bytes);
                // The pixel at (7, 5), inside the moved rectangle, is the key.
                uint16_t key = bytes == 1 ? (890 & 0xFF) : 890;
                host->ddraw.surfaces.at(s).color_key = key;
                // A host copy moved with memmove row by row, from the whole old picture.
                auto old = pixels(s);
                auto expected = old;
                // With shifts of at most 4 across and 2 down, the moved rectangle stays inside the
                // 24 by 16 surface, so clipping plays no part here.
                int32_t left = 5, top = 4, w = 12, h = 8;
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x) {
                        uint32_t value = old[(top + y) * 24 + left + x];
                        if (keyed && value == key)
                            continue;
                        expected[(top + shift.dy + y) * 24 + left + shift.dx + x] = value;
                    }
                // Without a key the loop above must give the same as memmove on whole rows, which
                // checks the expectation itself before the blit is judged by it.
                if (!keyed) {
                    std::vector<uint32_t> moved = old;
                    for (int32_t y = 0; y < h; ++y)
                        std::memmove(&moved[(top + shift.dy + y) * 24 + left + shift.dx],
                                     &old[(top + y) * 24 + left], w * sizeof(uint32_t));
                    ASSERT_EQ(moved, expected);
                }
                call_slot(s, oracle().method("IDirectDrawSurface", "BltFast").offset,
                          {static_cast<uint32_t>(left + shift.dx),
                           static_cast<uint32_t>(top + shift.dy), s,
                           rect(left, top, left + w, top + h), keyed ? 1u : 0u});
                // The whole surface is compared, so pixels outside the target rectangle must be
                // unchanged too.
                EXPECT_EQ(pixels(s), expected);
                expect_guards_intact();
            }
}

TEST_F(Blits, ColourFillsWriteTheLowBitsOfTheFillValueInsideTheSurface) {
    uint32_t fx = scratch + 0x4000;
    uint32_t fill_at = oracle().number("offsetof DDBLTFX.dwFillColor");
    write_u32(ctx(), fx + fill_at, 0x12345678);
    uint32_t colorfill = oracle().number("value DDBLT_COLORFILL");
    struct Case {
        uint32_t bytes;
        int32_t left, top, right, bottom;
        bool whole;
        uint32_t value, filled;
    };
    // The fill value is cut to the pixel size: 0x5678 in 2 bytes, 0x78 in 1. The rectangle from
    // (630, 470) is clipped to 10 by 10 pixels, while a negative left or top fills nothing.
    for (auto c :
         {Case{2, 0, 0, 0, 0, true, 0x5678, 640 * 480}, Case{1, 0, 0, 0, 0, true, 0x78, 640 * 480},
          Case{2, 630, 470, 700, 500, false, 0x5678, 100}, Case{1, -2, 0, 10, 10, false, 0x78, 0},
          Case{2, 0, -2, 10, 10, false, 0x5678, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.bytes << " bytes at " << c.left << "," << c.top);
        host->ddraw.surfaces.clear();
        guards.clear();
        uint32_t s = make(640, 480, c.bytes);
        auto before = pixels(s);
        // A null rectangle means the whole surface.
        uint32_t r = c.whole ? 0 : rect(c.left, c.top, c.right, c.bottom);
        call(s, "IDirectDrawSurface", "Blt", {r, 0, 0, colorfill, fx});
        auto after = pixels(s);
        uint32_t filled = 0;
        for (uint32_t y = 0; y < 480; ++y)
            for (uint32_t x = 0; x < 640; ++x) {
                std::size_t i = y * 640 + x;
                bool inside =
                    c.whole ||
                    (x >= static_cast<uint32_t>(c.left) && x < static_cast<uint32_t>(c.right) &&
                     y >= static_cast<uint32_t>(c.top) && y < static_cast<uint32_t>(c.bottom));
                ASSERT_EQ(after[i], inside ? c.value : before[i]) << x << "," << y;
                filled += inside;
            }
        EXPECT_EQ(filled, c.filled);
        expect_guards_intact();
    }
}

TEST_F(Blits, BltCopiesToTheDestinationCornerWithTheSourceKey) {
    uint32_t dst = make(40, 40, 2);
    uint32_t src = make(10, 10, 2);
    host->ddraw.surfaces.at(src).color_key = 8; // pixel 1
    auto source = pixels(src);
    // The destination rectangle is 35 by 34 and the source 10 by 10. Only its corner (5, 6)
    // counts: the source is copied at its own size.
    call(dst, "IDirectDrawSurface", "Blt",
         {rect(5, 6, 40, 40), src, 0, oracle().number("value DDBLT_KEYSRC"), 0});
    auto after = pixels(dst);
    EXPECT_EQ(after[6 * 40 + 5], source[0]);
    EXPECT_NE(after[6 * 40 + 6], 8u) << "the keyed pixel is skipped";
    // Source pixel (9, 9) lands on (14, 15), the last one copied. The pixel diagonally after it
    // must still hold its pattern.
    EXPECT_EQ(after[15 * 40 + 14], source[99]);
    EXPECT_EQ(pixel(dst, 15, 16), uint32_t((16 * 40 + 15) * 7 + 1)) << "not stretched";
    expect_guards_intact();
}

TEST_F(Blits, ASurfaceTooLargeForTheHeapStops) {
    // In 32 bits 0x10000 * 0x10001 wraps to 65536, a size that would look small enough. The death
    // test runs in a child process, so this process and its heap go on.
    EXPECT_DEATH(create_surface_record(ctx(), 0x10000, 0x10001), "the game's heap is full");
    // With one byte a pixel the second product is 2^64 - 2^33 + 1: it fits in 64 bits, but its low
    // 32 bits are just 1.
    host->ddraw.display_depth = 8;
    EXPECT_DEATH(create_surface_record(ctx(), 0xFFFFFFFF, 0xFFFFFFFF), "the game's heap is full");
}

} // namespace
} // namespace recomp
