// Planar memory, the VGA ports and the composed picture.
#include "vga_fixture.h"

#include <fstream>

namespace recomp {
namespace {

using testing::VgaTest;

constexpr uint32_t window = 0xA0000;

class Vga : public VgaTest {
protected:
    // Mode 13h with chain-4 cleared: planar mode with zeroed planes.
    void enter_planar() {
        // The mode set must come first: it puts the sequencer's memory mode back to 0x0E, chain-4
        // on, so the 0x06 written after it is what clears the chain-4 bit (0x08).
        video(0x0013);
        sequencer(0x04, 0x06);
        ASSERT_TRUE(host.planar);
    }

    void fill_plane(uint32_t plane, uint32_t offset, uint8_t value) {
        host.vga.planes[plane * vga_plane_size + offset] = value;
    }

    // RGB565 of a 6-bit DAC entry, as the palette of the picture holds it.
    static uint16_t rgb(uint8_t red, uint8_t green, uint8_t blue) {
        // Red and blue drop their lowest bit to fit five bits while green keeps all six: (63, 0,
        // 0) becomes 31 << 11 = 0xF800.
        return static_cast<uint16_t>((red >> 1) << 11 | green << 5 | blue >> 1);
    }
};

TEST_F(Vga, ReadsLatchAllPlanesAndAnswerTheSelectedOne) {
    enter_planar();
    // Plane p holds 0x10 + p at one offset, so the answer tells which plane it came from and the
    // packed latches read 0x13121110, with plane 0 in the lowest byte.
    for (uint32_t p = 0; p < 4; ++p)
        fill_plane(p, 0x123, static_cast<uint8_t>(0x10 + p));
    struct Case {
        int read_map_select; // -1: never written since the mode set
        uint8_t answer;
    };
    // Bit 2 of the read map select is ignored, so 0x06 picks plane 2 just as 0x02 does.
    for (Case c : {Case{-1, 0x10}, Case{2, 0x12}, Case{3, 0x13}, Case{0x06, 0x12}}) {
        if (c.read_map_select >= 0)
            graphics(0x04, static_cast<uint8_t>(c.read_map_select));
        host.vga.latches = 0;
        EXPECT_EQ(read_u8(context, window + 0x123), c.answer) << c.read_map_select;
        EXPECT_EQ(host.vga.latches, 0x13121110u);
    }
    // The offset is the address within the window, whatever the access width.
    EXPECT_EQ(read_u16(context, window + 0x122), 0x1200);
}

TEST_F(Vga, WritesFollowMapMaskBitMaskAndWriteMode) {
    enter_planar();
    for (uint32_t p = 0; p < 4; ++p)
        fill_plane(p, 0x40, 0xAA);
    struct Case {
        uint8_t map_mask;
        uint8_t bit_mask;
        uint8_t graphics_mode;
        uint8_t value;
        std::array<uint8_t, 4> planes;
    };
    // Bits set in the bit mask come from the written value and the others from the latches: with
    // mask 0x0F, value 0x3C over latch 0xAA gives 0xAC in planes 0 and 2, while planes 1 and 3,
    // outside map mask 0x05, keep 0x55.
    const Case cases[] = {
        {0x05, 0x0F, 0x00, 0x3C, {0xAC, 0x55, 0xAC, 0x55}},
        {0x0F, 0xFF, 0x00, 0x3C, {0x3C, 0x3C, 0x3C, 0x3C}},
        {0x0A, 0xFF, 0x01, 0x00, {0x55, 0xAA, 0x55, 0xAA}}, // write mode 1: the latches
        {0x0F, 0xF0, 0x02, 0x3C, {0x3A, 0x3A, 0x3A, 0x3A}}, // mode 2 behaves as mode 0
        {0x00, 0xFF, 0x00, 0x3C, {0x55, 0x55, 0x55, 0x55}},
    };
    for (const Case& c : cases) {
        // The target holds 0x55 but the latches are loaded from another address holding 0xAA, so
        // masked-off bits show whether they came from the latches or from the target.
        for (uint32_t p = 0; p < 4; ++p)
            fill_plane(p, 0x41, 0x55);
        read_u8(context, window + 0x40); // latches 0xAA in every plane
        sequencer(0x02, c.map_mask);
        graphics(0x08, c.bit_mask);
        graphics(0x05, c.graphics_mode);
        write_u8(context, window + 0x41, c.value);
        for (uint32_t p = 0; p < 4; ++p)
            EXPECT_EQ(plane_byte(p, 0x41), c.planes[p]) << int(c.map_mask) << " plane " << p;
    }
}

TEST_F(Vga, LatchedCopyMovesAWholeBlockOfFourPlanes) {
    enter_planar();
    for (uint32_t p = 0; p < 4; ++p)
        fill_plane(p, 0x0100, static_cast<uint8_t>(p + 1));
    // Write mode 1 stores the four latches, so the one-byte read and write below move 1, 2, 3 and
    // 4 in planes 0 to 3; the byte passed along is not what lands.
    graphics(0x05, 0x41);
    sequencer(0x02, 0x0F);
    // A host copy into the window takes the same byte paths as translated code.
    uint8_t byte = read_u8(context, window + 0x0100);
    write_u8(context, window + 0x8000, byte);
    EXPECT_EQ(read_plane_latches(host.vga.planes, 0x8000), 0x04030201u);
}

TEST_F(Vga, ClearingChainFourKeepsTheChainedPictureVisible) {
    video(0x0013);
    // The i >> 8 term makes the 256-byte blocks differ, since i * 7 alone repeats every 256 bytes
    // and would hide an error in the higher address bits.
    for (uint32_t i = 0; i < 0x10000; ++i)
        write_u8(context, window + i, static_cast<uint8_t>(i * 7 + (i >> 8)));
    sequencer(0x04, 0x06);
    ASSERT_TRUE(host.planar);
    // Chained address i lives in plane i & 3 at offset i / 4: 0x1235 is plane 1, offset 0x48D,
    // holding 0x85. Clearing chain-4 therefore has to spread the window's bytes over the planes.
    for (uint32_t i : {0u, 1u, 2u, 3u, 4u, 0x1235u, 0xFFFFu}) {
        uint8_t expected = static_cast<uint8_t>(i * 7 + (i >> 8));
        EXPECT_EQ(plane_byte(i & 3, i / 4), expected) << i;
    }
    // The guest bytes behind the window are no longer used.
    write_u8(context, window, 0x99);
    EXPECT_EQ(context.memory[window], 0);

    // Setting chain-4 again, or a sequencer write in another mode, leaves planar mode.
    sequencer(0x04, 0x0E);
    EXPECT_FALSE(host.planar);
    sequencer(0x04, 0x06);
    EXPECT_TRUE(host.planar);
    host.vga.mode = 0x101;
    sequencer(0x02, 0x0F);
    EXPECT_FALSE(host.planar);
}

TEST_F(Vga, FileReadsIntoTheWindowReachThePlanes) {
    std::string bytes;
    for (int i = 0; i < 0x300; ++i)
        bytes.push_back(static_cast<char>(i * 13));
    std::ofstream(game / "PIC.BIN", std::ios::binary) << bytes;
    enter_planar();
    sequencer(0x02, 0x02);
    uint16_t handle = open("PIC.BIN", 0);
    ASSERT_NE(handle, 0);
    set_low_word(context.ebx, handle);
    set_low_word(context.ecx, 0x300);
    context.edx = window + 0xFF00; // runs past the window's end into plain memory
    EXPECT_EQ(dos(0x3F00), 0x300);
    for (uint32_t i : {0u, 1u, 0xFFu}) {
        EXPECT_EQ(plane_byte(1, 0xFF00 + i), static_cast<uint8_t>(bytes[i])) << i;
        EXPECT_EQ(plane_byte(0, 0xFF00 + i), 0) << i;
        EXPECT_EQ(context.memory[window + 0xFF00 + i], 0) << i;
    }
    // 0xFF00 + 0x300 crosses the end of the 64 KiB window after 0x100 bytes, so the remaining
    // 0x200 land in guest memory, starting with file offset 0x100.
    EXPECT_EQ(bytes_at(window + 0x10000, 0x200), bytes.substr(0x100));
}

TEST_F(Vga, StartAddressWritesCountFramesAndKeepTheShownPicture) {
    uint64_t frames = host.ddraw.frame_counter;
    fake_now += 5000;
    // One 16-bit write selects index 0x0D and stores 0x20. This low start-address byte counts a
    // frame and stamps its time; the 0x0C write below leaves the count as it is.
    out(0x3D4, 0x200D, 2);
    EXPECT_EQ(in(0x3D4), 0x0Du);
    EXPECT_EQ(in(0x3D5), 0x20u);
    EXPECT_EQ(host.ddraw.frame_counter, frames + 1);
    EXPECT_EQ(host.ddraw.last_frame_time, fake_now);
    out(0x3D4, 0x0C);
    out(0x3D5, 0x40);
    EXPECT_EQ(host.ddraw.frame_counter, frames + 1);
    EXPECT_FALSE(host.vga.shown_frame.has_value()); // not in planar mode 13h
}

TEST_F(Vga, DacPortsWrapAtTheLastEntry) {
    // Three component writes fill entry 255 and the fourth continues at red of entry 0. Values are
    // cut to six bits, so 0x41 is stored as 0x01.
    out(0x3C8, 255);
    for (uint8_t value : {0x41, 0x22, 0x33, 0x04})
        out(0x3C9, value);
    EXPECT_EQ(host.vga.dac[255].red, 0x01);
    EXPECT_EQ(host.vga.dac[255].green, 0x22);
    EXPECT_EQ(host.vga.dac[255].blue, 0x33);
    EXPECT_EQ(host.vga.dac[0].red, 0x04);
    EXPECT_EQ(host.vga.dac_writes, 4u);
    EXPECT_EQ(in(0x3C8), 0u);

    // 0x3C8 restarts at red; reads share the component counter and wrap the same way.
    out(0x3C8, 0);
    // Without the restart this byte would go to green, since red of entry 0 was the last component
    // written.
    out(0x3C9, 0x3F);
    EXPECT_EQ(host.vga.dac[0].red, 0x3F);
    out(0x3C7, 255);
    std::vector<uint32_t> read;
    for (int i = 0; i < 4; ++i)
        read.push_back(in(0x3C9));
    EXPECT_EQ(read, (std::vector<uint32_t>{0x01, 0x22, 0x33, 0x3F}));
    EXPECT_EQ(host.vga.dac_read_index, 0);
    EXPECT_EQ(host.vga.dac[100].red, 25); // the grey ramp of the start state
}

TEST_F(Vga, PortsReadBackWhatWasWritten) {
    EXPECT_EQ(in(0x3C4), 0u);
    EXPECT_EQ(in(0x3D5), 0u); // never written reads 0
    sequencer(0x02, 0x05);
    graphics(0x08, 0x0F);
    crtc(0x13, 0x28);
    out(0x3CE, 0x05);
    out(0x3CF, 0x41);
    struct Case {
        uint16_t port;
        uint32_t answer;
    };
    const Case cases[] = {{0x3C4, 0x02}, {0x3C5, 0x05}, {0x3CE, 0x05},
                          {0x3CF, 0x41}, {0x3D4, 0x13}, {0x3D5, 0x28}};
    for (Case c : cases)
        EXPECT_EQ(exec_in(context, c.port, 1), c.answer) << std::hex << c.port;
    EXPECT_TRUE(host.vga.write_mode_1);

    // Ports that the VGA does not serve go on to be reported, in both directions.
    std::string output = testing::captured_stdout([&] {
        EXPECT_EQ(exec_in(context, 0x3C7, 1), 0xFFu);
        EXPECT_EQ(exec_in(context, 0x3D0, 2), 0xFFFFu);
        exec_out(context, 0x3D3, 1, 0);
        exec_out(context, 0x3C2, 1, 0); // accepted and ignored
    });
    EXPECT_EQ(output, "port 0x3c7 was read, and the runtime has nothing there\n"
                      "port 0x3d0 was read, and the runtime has nothing there\n"
                      "port 0x3d3 was written, and the runtime has nothing there\n");
}

TEST_F(Vga, PlanarPictureSizeComesFromTheCrtController) {
    struct Case {
        std::vector<std::pair<uint8_t, uint8_t>> registers;
        uint32_t width;
        uint32_t height;
    };
    // Rows are the vertical display end plus one, divided by the low five bits of register 0x09
    // plus one. Bits 1 and 6 of register 0x07 supply bits 8 and 9 of the display end: 0x12 = 0xDF
    // with 0x07 = 0x3E gives 0x1DF, so 480 / 2 = 240.
    const Case cases[] = {
        {{}, 320, 200}, // nothing written: (0x8F + 1) / 2 rows
        {{{0x01, 79}, {0x12, 0x8F}, {0x07, 0x1F}, {0x09, 0x41}}, 320, 200},
        {{{0x01, 79}, {0x12, 0x8F}, {0x07, 0x1F}, {0x09, 0x40}}, 320, 400},
        {{{0x12, 0xDF}, {0x07, 0x3E}, {0x09, 0x41}}, 320, 240},
        {{{0x01, 0}, {0x09, 0x1F}}, 8, 12},
        {{{0x01, 200}, {0x12, 0xFF}, {0x07, 0x42}, {0x09, 0x00}}, 640, 480},
        {{{0x12, 0x00}, {0x07, 0x00}, {0x09, 0x9F}}, 320, 1},
    };
    for (const Case& c : cases) {
        enter_planar();
        for (auto [index, value] : c.registers)
            crtc(index, value);
        // Composing works out the size from the registers and stores it in width and height.
        // Extremes are clamped: 1024 rows become 480, 1 / 32 becomes one row, and 201 character
        // columns become 640 pixels.
        frame();
        EXPECT_EQ(host.vga.width, c.width);
        EXPECT_EQ(host.vga.height, c.height);
    }
}

TEST_F(Vga, ComposedRowsBlendBetweenSourceRows) {
    video(0x0013);
    // Row y of the picture in colour index y + 1, with distinct colours per row.
    for (uint32_t y = 0; y < 200; ++y) {
        fill_guest(context, window + y * 320, static_cast<uint8_t>(y + 1), 320);
        host.vga.dac[y + 1] =
            DacEntry{static_cast<uint8_t>(y % 64), static_cast<uint8_t>(63 - y % 64),
                     static_cast<uint8_t>((3 * y) % 64)};
    }
    write_u8(context, window + 3, 0xF0); // column 3 of row 0
    host.vga.dac[0xF0] = DacEntry{63, 63, 63};
    auto picture = frame();
    auto colour = [&](uint32_t y) {
        const DacEntry& e = host.vga.dac[y + 1];
        return rgb(e.red, e.green, e.blue);
    };
    auto mix = [](uint16_t a, uint16_t b, uint32_t f) {
        auto channel = [&](int shift, int bits) {
            uint32_t mask = (1u << bits) - 1;
            uint32_t ca = (a >> shift) & mask, cb = (b >> shift) & mask;
            return ((ca * (256 - f) + cb * f + 128) >> 8) << shift;
        };
        return static_cast<uint16_t>(channel(11, 5) | channel(5, 6) | channel(0, 5));
    };
    EXPECT_EQ(picture[0], colour(0));
    EXPECT_EQ(picture[6], rgb(63, 63, 63)); // output column i takes source column i / 2
    EXPECT_EQ(picture[7], rgb(63, 63, 63));
    EXPECT_EQ(picture[8], colour(0));
    // Rows are sampled at their centres: output row 1 lies at 1.5 * 200 / 480 - 0.5 = 0.125, so
    // source row 1 weighs 32 of 256; output row 4 lies at 1.375, which blends rows 1 and 2 with
    // weight 96.
    EXPECT_EQ(picture[640 * 1], mix(colour(0), colour(1), 32));
    EXPECT_EQ(picture[640 * 4 + 100], mix(colour(1), colour(2), 96));
    EXPECT_EQ(picture[640 * 479], colour(199));
}

TEST_F(Vga, VesaPictureIsCopiedOneToOne) {
    set_low_word(context.ebx, 0x4101);
    video(0x4F02);
    uint32_t buffer = host.vga.frame_buffer;
    for (uint32_t i = 0; i < 640 * 480; ++i)
        write_u8(context, buffer + i, static_cast<uint8_t>(i % 251));
    auto picture = frame();
    for (uint32_t i : {0u, 1u, 639u, 640u, 1000u, 640u * 479 + 639}) {
        const DacEntry& e = host.vga.dac[i % 251];
        EXPECT_EQ(picture[i], rgb(e.red, e.green, e.blue)) << i;
    }
}

TEST_F(Vga, PageFlipShowsTheOldPageFor150Milliseconds) {
    enter_planar();
    // An offset of 40 makes 80 bytes per row in each plane, or 320 pixels, so a 200-row page takes
    // 16000 bytes and fits below 0x4000.
    crtc(0x13, 40);
    sequencer(0x02, 0x0F);
    // Page 0 in colour 1, the page at 0x4000 in colour 2.
    fill_guest(context, window, 1, 0x4000);
    fill_guest(context, window + 0x4000, 2, 0x4000);
    host.vga.dac[1] = DacEntry{63, 0, 0};
    host.vga.dac[2] = DacEntry{0, 0, 63};
    EXPECT_EQ(frame()[0], rgb(63, 0, 0));

    crtc(0x0C, 0x40);
    crtc(0x0D, 0x00);
    ASSERT_TRUE(host.vga.shown_frame.has_value());
    // The kept picture still shows page 0 although the start address is already 0x4000. It holds
    // until 150 ms have passed on the fake clock, so 149 ms gives the old page and 150 ms the new
    // one.
    EXPECT_EQ(frame()[0], rgb(63, 0, 0));
    fake_now += 149'000'000;
    EXPECT_EQ(frame()[320 * 240], rgb(63, 0, 0));
    fake_now += 1'000'000;
    EXPECT_EQ(frame()[0], rgb(0, 0, 63));

    // A shown picture of another size is not used.
    crtc(0x0C, 0x00);
    crtc(0x0D, 0x00);
    // Register 0x09 now makes the picture 400 rows high, so the kept 320x200 picture no longer
    // matches and page 0 appears at once, with no clock step.
    crtc(0x09, 0x40);
    EXPECT_EQ(frame()[0], rgb(63, 0, 0));
    EXPECT_EQ(host.vga.height, 400u);
}

TEST_F(Vga, NoPictureInTextModeOrWithoutASize) {
    EXPECT_FALSE(compose_vga_frame(context).has_value());
    video(0x0013);
    host.vga.width = 0;
    EXPECT_FALSE(compose_vga_frame(context).has_value());
}

TEST_F(Vga, SummaryDescribesTheState) {
    video(0x0013);
    // Colour 5 beside the untouched zeroes makes two indices. Entry 4 is the first non-black one
    // of the grey ramp (i / 4), so blacking it out leaves 251 of 252 lit.
    fill_guest(context, window, 5, 100);
    write_u8(context, window + 320 * 200, 9); // past the picture
    out(0x3C8, 4);
    for (int i = 0; i < 3; ++i)
        out(0x3C9, 0);
    EXPECT_EQ(vga_state_summary(context),
              "2 indices on screen, 251 palette entries lit, 3 DAC writes, mode 0x13 320x200, "
              "planar false, map mask 0xf, write mode 0, start 0x0, offset 0, max scan 0x0");
    sequencer(0x04, 0x06);
    sequencer(0x02, 0x03);
    graphics(0x05, 0x01);
    crtc(0x0C, 0x12);
    crtc(0x0D, 0x34);
    crtc(0x13, 0x50);
    crtc(0x09, 0x41);
    EXPECT_EQ(vga_state_summary(context),
              "0 indices on screen, 251 palette entries lit, 3 DAC writes, mode 0x13 320x200, "
              "planar true, map mask 0x3, write mode 1, start 0x1234, offset 80, max scan 0x41");
}

} // namespace
} // namespace recomp
