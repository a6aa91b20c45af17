/*
 * Checks how bitmaps handed to DrawDibDraw become the 640 x 480 RGB565 frame, and how a frame is
 * then captured as RGB bytes. A test builds a bitmap in guest memory or loads one from a file,
 * calls the import with a hand-made stack frame, and compares host->ddraw.dib_frame pixel by
 * pixel. The frame counter and the frame itself show whether a bitmap was taken or refused. The
 * last test skips the drawing call and fills the host's surfaces, palette and frames directly.
 */
#include "ddraw_fixture.h"

#include "host/mod/imports.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace recomp {
namespace {

using testing::DirectDrawTest;

// Lies above the area that SetUp clears, so header() clears the part it needs itself.
constexpr uint32_t info = 0x00200000;

class Frames : public DirectDrawTest {
protected:
    // A BITMAPINFOHEADER with a colour table whose entry i is (blue i, green 255 - i, red 2i).
    void header(int32_t width, int32_t height, uint16_t bits, uint32_t colours_used = 0) {
        // Covers the 40-byte header and a full table of 256 four-byte entries.
        fill_guest(ctx(), info, 0, 40 + 1024);
        write_u32(ctx(), info, 40);
        write_u32(ctx(), info + 4, static_cast<uint32_t>(width));
        // The cast keeps the bit pattern of a negative height, which marks a bitmap stored from
        // the top row down.
        write_u32(ctx(), info + 8, static_cast<uint32_t>(height));
        write_u16(ctx(), info + 12, 1);
        write_u16(ctx(), info + 14, bits);
        write_u32(ctx(), info + 32, colours_used);
        for (uint32_t i = 0; i < 256; ++i) {
            write_u8(ctx(), info + 40 + 4 * i, static_cast<uint8_t>(i));
            write_u8(ctx(), info + 40 + 4 * i + 1, static_cast<uint8_t>(255 - i));
            // Wraps at eight bits: entry 200 gets red 400 - 256 = 144.
            write_u8(ctx(), info + 40 + 4 * i + 2, static_cast<uint8_t>(2 * i));
        }
    }

    // Keeps the top five, six and five bits of the channels by cutting the rest off, without
    // rounding.
    static uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
        return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    }
    // The frame's expected value for colour i, with the same wrap in red as the table. Entry 200
    // is (144, 55, 200), which packs to 0x91B9.
    static uint16_t entry(uint32_t i) { return rgb565((2 * i) & 255, 255 - i, i); }

    // Calls the import the way a guest would, with 13 stack arguments and the return address, 56
    // bytes. Those not set here are zero, the destination size included. The answer is 1 for a
    // bitmap that was drawn and 0 for one refused; a bits address of 0 means that the pixels
    // follow the colour table.
    uint32_t draw_dib_draw(uint32_t bitmap_info, uint32_t bits) {
        HostHandler draw = resolve_import("msvfw32.dll", "DrawDibDraw");
        uint32_t esp = stack_top - 56;
        ctx().esp = esp;
        write_u32(ctx(), esp, return_address);
        for (uint32_t i = 0; i < 13; ++i)
            write_u32(ctx(), esp + 4 + 4 * i, 0);
        write_u32(ctx(), esp + 4 + 4 * 6, bitmap_info);
        write_u32(ctx(), esp + 4 + 4 * 7, bits);
        draw(ctx());
        EXPECT_EQ(ctx().esp - esp, 56u);
        return ctx().eax;
    }
};

TEST_F(Frames, EightBitBitmapsAreShownUprightInTheTopLeftCorner) {
    struct Case {
        int32_t width, height;
        uint32_t colours_used, table_bytes;
    };
    // The cases cover a width that needs padding, the same picture stored top-down, a bitmap far
    // wider than the frame, and a table of 16 colours, which is just 64 bytes long.
    for (auto c : {Case{317, 199, 0, 1024}, Case{317, -199, 0, 1024}, Case{4096, 3, 0, 1024},
                   Case{20, 5, 16, 64}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        header(c.width, c.height, 8, c.colours_used);
        // Stored rows are padded to a multiple of four bytes: 317 becomes 320, while 4096 and 20
        // stay as they are.
        uint32_t stride = (static_cast<uint32_t>(c.width) + 3) & ~3u;
        uint32_t rows = static_cast<uint32_t>(std::abs(c.height));
        // With 16 colours the pixels start where entry 16 of the full table was written. They must
        // therefore be stored after header() has run.
        uint32_t bits = info + 40 + c.table_bytes;
        // Stored row r, column j holds (r * 5 + j) within the table's colours.
        uint32_t mask = c.colours_used == 16 ? 15 : 255;
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t j = 0; j < stride; ++j)
                write_u8(ctx(), bits + r * stride + j, static_cast<uint8_t>((r * 5 + j) & mask));
        // Reset for each case so that the draw itself is seen to set it.
        host->menu_open_pending = false;
        uint64_t frames = host->ddraw.frame_counter;
        EXPECT_EQ(draw_dib_draw(info, 0), 1u);
        EXPECT_TRUE(host->menu_open_pending);
        EXPECT_EQ(host->ddraw.frame_counter, frames + 1);
        ASSERT_TRUE(host->ddraw.dib_frame);
        const auto& frame = *host->ddraw.dib_frame;
        ASSERT_EQ(frame.size(), 640u * 480u);
        for (uint32_t i = 0; i < 480; ++i)
            for (uint32_t j = 0; j < 640; ++j) {
                // Whatever the bitmap doesn't cover is expected to be black, and columns past 640
                // are cut off.
                uint16_t expected = 0;
                if (i < rows && j < static_cast<uint32_t>(c.width)) {
                    uint32_t stored = c.height < 0 ? i : rows - 1 - i;
                    expected = entry((stored * 5 + j) & mask);
                }
                ASSERT_EQ(frame[i * 640 + j], expected) << i << "," << j;
            }
    }
}

// Runs a shell command and returns what it printed, errors included. An empty string therefore
// means that it both exited with 0 and said nothing, which is what the callers assert.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return "popen failed";
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    // Adds text even when the command was silent, so a bad exit status can't pass for success.
    if (pclose(pipe) != 0)
        out += "\nfailed";
    return out;
}

// A file that can't be opened gives an empty vector, which the callers catch by checking the size.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bitmaps made by ImageMagick, drawn from guest memory; the expected frame is ImageMagick's own
// decode of the same file on a black 640 x 480 canvas, packed to RGB565.
TEST_F(Frames, BitmapsMadeByImageMagickDrawAsItDecodesThem) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that go on at the same time out of each other's files.
    fs::path folder = fs::temp_directory_path() / ("dib_test_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto at = [&](const char* name) { return (folder / name).string(); };
    ASSERT_EQ(run("convert -size 317x199 gradient:red-blue -colors 64 -type Palette "
                  "-compress none BMP3:" +
                  at("p317.bmp")),
              "");
    ASSERT_EQ(
        run("convert -size 800x600 gradient:yellow-navy -type TrueColor BMP3:" + at("t800.bmp")),
        "");
    // Turned by 90 degrees this is 4096 wide and 2 high, the widest bitmap that is taken. The next
    // one is a single pixel wider and must be refused.
    ASSERT_EQ(run("convert -size 2x4096 gradient:white-green -rotate 90 -colors 100 -type Palette "
                  "-compress none BMP3:" +
                  at("p4096.bmp")),
              "");
    ASSERT_EQ(run("convert -size 2x4097 gradient:white-green -rotate 90 -type TrueColor BMP3:" +
                  at("t4097.bmp")),
              "");
    ASSERT_EQ(
        run("convert -size 8x8 gradient:red-blue -define bmp:subtype=RGB565 BMP:" + at("s16.bmp")),
        "");
    // The script gets p317.bmp and the paths of the two further files that the cases below read.
    ASSERT_EQ(run("/usr/bin/python3 " DIB_VARIANTS " " + at("p317.bmp") + " " + at("p317top.bmp") +
                  " " + at("p317c16.bmp")),
              "");
    struct Case {
        const char* name;
        bool taken;
        bool bits_after_table; // bits address 0
    };
    for (auto c : {Case{"p317.bmp", true, true}, Case{"p317top.bmp", true, false},
                   Case{"p317c16.bmp", true, true}, Case{"t800.bmp", true, false},
                   Case{"p4096.bmp", true, true}, Case{"t4097.bmp", false, false},
                   Case{"s16.bmp", false, false}}) {
        SCOPED_TRACE(c.name);
        auto file = read_file(folder / c.name);
        // A BMP file begins with a 14-byte file header and a 40-byte info header, and the reads
        // below rely on both.
        ASSERT_GT(file.size(), 54u);
        uint32_t base = 0x00300000;
        copy_to_guest(ctx(), base, file);
        // The word at byte 10 of the file is the distance from its start to the pixels.
        uint32_t offset = read_u32(ctx(), base + 10);
        // Cleared so that a refused bitmap can be seen to leave no frame, and so that the picture
        // of the case before can't be mistaken for this one.
        host->ddraw.dib_frame.reset();
        // DrawDibDraw wants the info header, which follows the 14 bytes of the file header.
        uint32_t answer = draw_dib_draw(base + 14, c.bits_after_table ? 0 : base + offset);
        EXPECT_EQ(answer, c.taken ? 1u : 0u);
        if (!c.taken) {
            EXPECT_FALSE(host->ddraw.dib_frame);
            continue;
        }
        // Crops or pads the picture to the frame's size and writes bare RGB, three bytes for each
        // pixel and no header.
        ASSERT_EQ(run("convert " + at(c.name) +
                      " -background black -extent 640x480 -depth 8 "
                      "rgb:" +
                      at("expected.rgb")),
                  "");
        auto expected = read_file(folder / "expected.rgb");
        ASSERT_EQ(expected.size(), 640u * 480u * 3u);
        const auto& frame = *host->ddraw.dib_frame;
        for (std::size_t i = 0; i < 640 * 480; ++i)
            ASSERT_EQ(frame[i], rgb565(expected[3 * i], expected[3 * i + 1], expected[3 * i + 2]))
                << "pixel " << i % 640 << "," << i / 640;
    }
    fs::remove_all(folder);
}

TEST_F(Frames, TwentyFourBitBitmapsAreCroppedToTheFrame) {
    header(800, 600, 24);
    // 800 pixels of three bytes, already a multiple of four, so the rows have no padding.
    uint32_t stride = 2400;
    uint32_t bits = 0x00400000;
    for (uint32_t r = 0; r < 600; ++r)
        for (uint32_t j = 0; j < 800; ++j) {
            // Stored as blue, green, red. Blue follows the column, green the row and red their
            // sum, each cut to its low byte, so a shifted row or column shows.
            write_u8(ctx(), bits + r * stride + 3 * j, static_cast<uint8_t>(j));
            write_u8(ctx(), bits + r * stride + 3 * j + 1, static_cast<uint8_t>(r));
            write_u8(ctx(), bits + r * stride + 3 * j + 2, static_cast<uint8_t>(r + j));
        }
    EXPECT_EQ(draw_dib_draw(info, bits), 1u);
    const auto& frame = *host->ddraw.dib_frame;
    // The top line is stored row 599; row 120 is the last shown.
    EXPECT_EQ(frame[0], rgb565((599) & 255, 599 & 255, 0));
    // The last pixel of the frame has red 759 & 255 = 247, green 120 and blue 639 & 255 = 127.
    EXPECT_EQ(frame[479 * 640 + 639], rgb565((120 + 639) & 255, 120, 639 & 255));
}

TEST_F(Frames, BitmapsOutsideTheLimitsAreRefusedAndKeepTheOldFrame) {
    // A good bitmap goes first, so that there is a frame for the refused ones to leave alone.
    header(4, 4, 8);
    ASSERT_EQ(draw_dib_draw(info, 0), 1u);
    auto kept = *host->ddraw.dib_frame;
    uint64_t frames = host->ddraw.frame_counter;
    struct Case {
        int32_t width, height;
        uint16_t bits;
    };
    // Covers other bit depths, a zero or negative width, a zero height, and sizes just past 4096
    // in both directions. INT_MIN is there because its positive counterpart doesn't fit in 32
    // signed bits, so negating it can't be relied on for the limit check.
    for (auto c : {Case{4, 4, 16}, Case{4, 4, 32}, Case{4097, 4, 8}, Case{0, 4, 8}, Case{-4, 4, 24},
                   Case{4, 0, 8}, Case{4, 4097, 24}, Case{4, -4097, 8}, Case{4, INT_MIN, 8},
                   Case{4, INT_MIN, 24}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        header(c.width, c.height, c.bits);
        EXPECT_EQ(draw_dib_draw(info, 0), 0u);
        EXPECT_EQ(*host->ddraw.dib_frame, kept);
        EXPECT_EQ(host->ddraw.frame_counter, frames);
    }
}

TEST_F(Frames, CapturesTakeTheDrawDibFrameThenThePrimary) {
    // With neither a DrawDib frame nor a primary surface there is nothing to capture, and the
    // result is empty.
    EXPECT_FALSE(capture_frame_rgb(ctx()));
    EXPECT_FALSE(capture_indexed_frame(ctx()));

    // A 16-bit primary expands each channel to 8 bits.
    host->ddraw.display_depth = 16;
    // The test calls no surface method, so no slot is looked up through this address.
    host->ddraw.surface_vtable = 0x1234;
    uint32_t primary = create_surface_record(ctx(), 3, 2);
    host->ddraw.primary_surface = primary;
    uint32_t pixels = host->ddraw.surfaces.at(primary).pixels;
    const uint16_t values[] = {0x8410, 0xFFFF, 0x0000, 0xF800, 0x07E0, 0x001F};
    // Rows of three 16-bit pixels follow each other without padding, so one running index fills
    // both.
    for (uint32_t i = 0; i < 6; ++i)
        write_u16(ctx(), pixels + 2 * i, values[i]);
    auto shot = capture_frame_rgb(ctx());
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 3u);
    EXPECT_EQ(shot->height, 2u);
    // Channels are scaled to 255 and rounded down. 0x8410 holds 16, 32 and 16: 16 * 255 / 31 gives
    // 131 and 32 * 255 / 63 gives 129.
    EXPECT_EQ(shot->rgb, (std::vector<uint8_t>{131, 129, 131, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0,
                                               255, 0, 0, 0, 255}));

    // The DrawDib picture comes first.
    host->ddraw.dib_frame.emplace(640 * 480, 0x8410);
    shot = capture_frame_rgb(ctx());
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 640u);
    EXPECT_EQ(shot->height, 480u);
    EXPECT_EQ(shot->rgb.size(), 640u * 480u * 3u);
    // 307199 is 640 * 480 - 1, the last pixel, so the whole frame was converted.
    EXPECT_EQ(shot->rgb[3 * 307199], 131);
    EXPECT_EQ(shot->rgb[3 * 307199 + 1], 129);
    // Has to go, or it would still be captured ahead of the 8-bit primary below.
    host->ddraw.dib_frame.reset();

    // An 8-bit primary goes through the palette, or a grey ramp without one.
    host->ddraw.display_depth = 8;
    primary = create_surface_record(ctx(), 2, 1);
    host->ddraw.primary_surface = primary;
    pixels = host->ddraw.surfaces.at(primary).pixels;
    write_u8(ctx(), pixels, 7);
    write_u8(ctx(), pixels + 1, 200);
    shot = capture_frame_rgb(ctx());
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->rgb, (std::vector<uint8_t>{7, 7, 7, 200, 200, 200}));
    // Indexing creates the palette record with one colour set. The other entries are zero, so
    // pixel 7 turns from grey to black while pixel 200 becomes (1, 2, 3).
    host->ddraw.palettes[0x5550].entries[200] = {1, 2, 3};
    host->ddraw.primary_palette = 0x5550;
    shot = capture_frame_rgb(ctx());
    EXPECT_EQ(shot->rgb, (std::vector<uint8_t>{0, 0, 0, 1, 2, 3}));

    // Holds palette indexes, not colours. The result has four pixels where the primary has two,
    // which shows that it came from here, and indexes 0 and 1 come out black.
    host->ddraw.wide_frame = WideFrame{2, 2, {200, 0, 200, 1}};
    auto wide = capture_indexed_frame(ctx());
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 2u);
    EXPECT_EQ(wide->rgb, (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 1, 2, 3, 0, 0, 0}));
}

} // namespace
} // namespace recomp
