// INT 10h, directly and as a real-mode call through DPMI 0300h.
#include "vga_fixture.h"

#include <fmt/format.h>
#include <string>

namespace recomp {
namespace {

using testing::VgaTest;

constexpr uint32_t window = 0xA0000;
constexpr uint32_t structure = 0x00104000;

class VideoBios : public VgaTest {
protected:
    // INT 10h as a real-mode interrupt: the registers go through the call structure; answers
    // the structure's AX.
    uint16_t real_mode(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx, uint16_t es,
                       uint16_t di) {
        fill_guest(context, structure, 0, 0x32);
        write_u32(context, structure + 0x00, di);
        write_u32(context, structure + 0x10, ebx);
        write_u32(context, structure + 0x14, edx);
        write_u32(context, structure + 0x18, ecx);
        write_u32(context, structure + 0x1C, eax);
        // Carry is set going in, so finding it clear afterwards shows that the call itself cleared
        // it.
        write_u16(context, structure + 0x20, 1);
        write_u16(context, structure + 0x22, es);
        // DPMI 0300h takes the structure's address in ES:EDI and the interrupt number in BL, so
        // the context's own EDI and BL are overwritten here; a test must reload them before a
        // direct call.
        context.edi = structure;
        set_low_byte(context.ebx, 0x10);
        dpmi(0x0300);
        EXPECT_EQ(read_u16(context, structure + 0x20) & 1, 0);
        return read_u16(context, structure + 0x1C);
    }

    // A fresh area of guest memory filled with a guard byte.
    void guard(uint32_t address, uint32_t size) { fill_guest(context, address, 0xEE, size); }

    static std::string controller_block(uint32_t oem_pointer, uint32_t modes_pointer) {
        std::string block(512, '\0');
        block.replace(0, 6, std::string("VESA\x00\x02", 6));
        for (int i = 0; i < 4; ++i) {
            block[6 + i] = char(oem_pointer >> (8 * i));
            block[14 + i] = char(modes_pointer >> (8 * i));
        }
        // 64 blocks of 64 KiB, the 4 MiB that also limit the page counts and banks tested below.
        block[18] = 64;
        block.replace(256, 17, std::string("Velmar-Brask VBE\0", 17));
        // The mode list holds 0x100 and 0x101 and ends with 0xFFFF. It sits 0x20 past the string
        // at 256, which is the distance between the two pointers the tests pass in.
        block.replace(288, 6, std::string("\x00\x01\x01\x01\xFF\xFF", 6));
        return block;
    }
};

TEST_F(VideoBios, ControllerInformationForAVbe2Caller) {
    // Protected mode: linear pointers behind the block.
    constexpr uint32_t buffer = 0x00110000;
    // The guard byte makes writes beyond the answer visible: the block takes 512 bytes and the
    // four bytes after it must still read 0xEE.
    guard(buffer, 0x300);
    write_u32(context, buffer, 0x32454256); // "VBE2"
    context.edi = buffer;
    // AL = 4Fh says the function is supported and AH = 0 that it succeeded; a refused request
    // answers 0x014F instead.
    EXPECT_EQ(video(0x4F00), 0x004F);
    EXPECT_EQ(bytes_at(buffer, 512), controller_block(buffer + 256, buffer + 288));
    EXPECT_EQ(bytes_at(buffer + 512, 4), std::string(4, '\xEE'));

    // Real mode: ES = 1234h, DI = 0 gives far pointers 1234:0100 and 1234:0120.
    guard(0x12340, 0x300);
    write_u32(context, 0x12340, 0x32454256);
    // Segment 0x1234 is linear 0x12340, so the string lands at 0x12440 but its pointer must read
    // 1234:0100, packed as 0x12340100.
    EXPECT_EQ(real_mode(0x4F00, 0, 0, 0, 0x1234, 0), 0x004F);
    EXPECT_EQ(bytes_at(0x12340, 512), controller_block(0x12340100, 0x12340120));
}

TEST_F(VideoBios, ControllerInformationForAVbe1CallerFillsOnly256Bytes) {
    // Without the VBE2 signature the caller is given only 256 bytes, so the string and mode list
    // go to C000:0000 and C000:0020 instead of behind the block.
    std::string expected = controller_block(0xC0000000, 0xC0000020).substr(0, 256);
    std::string strings = controller_block(0, 0).substr(256, 38);
    strings.replace(17, 15, std::string(15, '\0'));

    guard(0x12340, 0x300);
    EXPECT_EQ(real_mode(0x4F00, 0, 0, 0, 0x1234, 0), 0x004F);
    EXPECT_EQ(bytes_at(0x12340, 256), expected);
    EXPECT_EQ(bytes_at(0x12340 + 256, 0x200), std::string(0x200, '\xEE'));
    EXPECT_EQ(bytes_at(0xC0000, 38).substr(0, 17), strings.substr(0, 17));
    EXPECT_EQ(bytes_at(0xC0020, 6), strings.substr(32, 6));

    constexpr uint32_t buffer = 0x00110000;
    guard(buffer, 0x300);
    context.edi = buffer;
    set_high_byte(context.eax, 0x12); // the upper half of EAX is kept
    context.eax |= 0xABCD0000;
    EXPECT_EQ(video(0x4F00), 0x004F);
    EXPECT_EQ(context.eax >> 16, 0xABCDu);
    expected = controller_block(0xC0000, 0xC0020).substr(0, 256);
    EXPECT_EQ(bytes_at(buffer, 256), expected);
    EXPECT_EQ(bytes_at(buffer + 256, 0x200), std::string(0x200, '\xEE'));
}

TEST_F(VideoBios, ModeInformationForBothModes) {
    struct Case {
        uint16_t mode;
        uint16_t height;
        uint8_t pages_minus_one;
    };
    // The page count is what fits in 4 MiB, less one: 4194304 / (640 * 400) gives 16, stored as
    // 15, and 640 * 480 gives 13, stored as 12. 0x4101 is 0x101 with the linear-buffer bit set and
    // must describe the same mode.
    for (Case c : {Case{0x100, 400, 15}, Case{0x101, 480, 12}, Case{0x4101, 480, 12}}) {
        constexpr uint32_t buffer = 0x00110000;
        guard(buffer, 0x110);
        context.edi = buffer;
        set_low_word(context.ecx, c.mode);
        EXPECT_EQ(video(0x4F01), 0x004F);
        std::string expected(256, '\0');
        auto put16 = [&](int at, uint32_t v) {
            expected[at] = char(v);
            expected[at + 1] = char(v >> 8);
        };
        put16(0, 0x9B);
        expected[2] = 7;
        put16(4, 64);
        put16(6, 64);
        put16(8, 0xA000);
        put16(16, 640);
        put16(18, 640);
        put16(20, c.height);
        expected.replace(22, 6, std::string("\x08\x10\x01\x08\x01\x04", 6));
        expected[29] = char(c.pages_minus_one);
        expected[30] = 1;
        // The physical address of the linear buffer, 0xE0000000, is the one the mode-set test maps
        // with DPMI 0800h.
        expected.replace(40, 4, std::string("\0\0\0\xE0", 4));
        EXPECT_EQ(bytes_at(buffer, 256), expected) << std::hex << c.mode;
        EXPECT_EQ(bytes_at(buffer + 256, 16), std::string(16, '\xEE'));
    }
    // Through the real-mode call the same block lands at ES:DI.
    guard(0x20000, 0x100);
    EXPECT_EQ(real_mode(0x4F01, 0, 0x101, 0, 0x2000, 0), 0x004F);
    EXPECT_EQ(read_u8(context, 0x20000 + 29), 12);

    constexpr uint32_t buffer = 0x00110000;
    guard(buffer, 0x100);
    set_low_word(context.ecx, 0x13);
    EXPECT_EQ(video(0x4F01), 0x014F);
    EXPECT_EQ(bytes_at(buffer, 0x100), std::string(0x100, '\xEE'));
}

TEST_F(VideoBios, VbeModeSetsZeroOrKeepTheFrameBuffer) {
    set_low_word(context.ebx, 0x4101);
    EXPECT_EQ(video(0x4F02), 0x004F);
    uint32_t buffer = host.vga.vbe_buffer;
    ASSERT_NE(buffer, 0u);
    EXPECT_EQ(host.vga.frame_buffer, buffer);
    EXPECT_EQ(host.vga.mode, 0x101);
    EXPECT_EQ(host.vga.width, 640u);
    EXPECT_EQ(host.vga.height, 480u);
    // The last byte of the 4 MiB buffer serves as a marker for whether a mode set cleared the
    // buffer to its end.
    write_u8(context, buffer + 0x3FFFFF, 7);

    // 0xC100 is mode 0x100 with bit 14 for the linear buffer and bit 15 to keep memory; the query
    // afterwards answers the bare mode number.
    set_low_word(context.ebx, 0xC100);
    EXPECT_EQ(video(0x4F02), 0x004F);
    EXPECT_EQ(host.vga.vbe_buffer, buffer);
    EXPECT_EQ(host.vga.height, 400u);
    EXPECT_EQ(read_u8(context, buffer + 0x3FFFFF), 7);
    EXPECT_EQ(video(0x4F03), 0x004F);
    EXPECT_EQ(low_word(context.ebx), 0x100);

    set_low_word(context.ebx, 0x4101);
    video(0x4F02);
    EXPECT_EQ(read_u8(context, buffer + 0x3FFFFF), 0);

    // 0800h maps the physical address into the same buffer.
    set_low_word(context.ebx, 0xE000);
    set_low_word(context.ecx, 0x0000);
    dpmi(0x0800);
    EXPECT_EQ(uint32_t{low_word(context.ebx)} << 16 | low_word(context.ecx), buffer);

    set_low_word(context.ebx, 0x0013);
    EXPECT_EQ(video(0x4F02), 0x004F);
    EXPECT_EQ(host.vga.mode, 0x13);
    set_low_word(context.ebx, 0x0102);
    EXPECT_EQ(video(0x4F02), 0x014F);
    EXPECT_EQ(host.vga.mode, 0x13);
}

TEST_F(VideoBios, ModeSetsThroughAhZero) {
    video(0x0013);
    EXPECT_EQ(host.vga.mode, 0x13);
    EXPECT_EQ(host.vga.frame_buffer, window);
    EXPECT_EQ(video(0x0F00) & 0xFF00, 0x5000);
    EXPECT_EQ(low_byte(context.eax), 0x13);

    // 93h is not a mode here: it only leaves planar mode and drops the shown picture.
    out(0x3C4, 0x0604, 2);
    ASSERT_TRUE(host.planar);
    host.vga.shown_frame = std::vector<uint8_t>(64000);
    video(0x0093);
    EXPECT_FALSE(host.planar);
    EXPECT_FALSE(host.vga.shown_frame.has_value());
    EXPECT_EQ(host.vga.mode, 0x13);

    // Mode 13h empties the registers and the window.
    out(0x3CE, 0x0F08, 2);
    fill_guest(context, window, 0x55, 0x10000);
    video(0x0013);
    // Registers are stored under their data port. The bit mask set above is gone rather than reset
    // to a value, while map mask 15 and memory mode 0x0E, which has chain-4 on, are put in place.
    EXPECT_EQ(host.vga.registers.find(0x3CF, 0x08), std::nullopt);
    EXPECT_EQ(host.vga.registers.find(0x3C5, 0x02), uint8_t{15});
    EXPECT_EQ(host.vga.registers.find(0x3C5, 0x04), uint8_t{0x0E});
    EXPECT_EQ(bytes_at(window, 0x10000), std::string(0x10000, '\0'));

    // 0x83 is mode 3 with its top bit set and is accepted as mode 3; unlike 0x93 above, it does
    // change the mode.
    video(0x0083);
    EXPECT_EQ(host.vga.mode, 3);
    EXPECT_FALSE(compose_vga_frame(context).has_value());
}

TEST_F(VideoBios, PaletteBlocksStopAtTheLastEntry) {
    constexpr uint32_t buffer = 0x00110000;
    // Bytes 0x40 + i lose their upper two bits on the way into the DAC, so byte i reads back as i
    // and the source order can be checked directly.
    for (uint32_t i = 0; i < 64; ++i)
        write_u8(context, buffer + i, static_cast<uint8_t>(0x40 + i));
    auto entry = [&](uint32_t i) {
        const DacEntry& e = host.vga.dac[i];
        return std::array<uint8_t, 3>{e.red, e.green, e.blue};
    };

    // 1012h: three bytes an entry at ES:EDX; BX = 250, CX = 10 loads 250..255 only.
    context.edx = buffer;
    // 250 + 10 would run past 255, so six entries are loaded and the rest dropped, unlike the DAC
    // data port, which wraps to entry 0.
    set_low_word(context.ebx, 250);
    set_low_word(context.ecx, 10);
    video(0x1012);
    EXPECT_EQ(entry(249), (std::array<uint8_t, 3>{62, 62, 62}));
    EXPECT_EQ(entry(250), (std::array<uint8_t, 3>{0, 1, 2}));
    EXPECT_EQ(entry(255), (std::array<uint8_t, 3>{15, 16, 17}));
    EXPECT_EQ(entry(0), (std::array<uint8_t, 3>{0, 0, 0}));

    // The same through the real-mode call, with the buffer at ES:DI.
    init_vga_state(host);
    for (uint32_t i = 0; i < 64; ++i)
        write_u8(context, 0x30000 + i, read_u8(context, buffer + i));
    real_mode(0x1012, 250, 10, 0, 0x3000, 0);
    EXPECT_EQ(entry(250), (std::array<uint8_t, 3>{0, 1, 2}));
    EXPECT_EQ(entry(255), (std::array<uint8_t, 3>{15, 16, 17}));
    EXPECT_EQ(entry(0), (std::array<uint8_t, 3>{0, 0, 0}));

    // 4F09h: four bytes an entry in the order blue, green, red.
    context.edi = buffer;
    set_low_word(context.edx, 254);
    set_low_word(context.ecx, 5);
    set_low_byte(context.ebx, 0);
    EXPECT_EQ(video(0x4F09), 0x004F);
    // Bytes 0 to 3 are blue 0, green 1, red 2 and one unused, so the next entry starts at byte 4.
    EXPECT_EQ(entry(254), (std::array<uint8_t, 3>{2, 1, 0}));
    EXPECT_EQ(entry(255), (std::array<uint8_t, 3>{6, 5, 4}));
    EXPECT_EQ(entry(0), (std::array<uint8_t, 3>{0, 0, 0}));
    // A start past the last entry is still answered as success but loads nothing.
    set_low_word(context.edx, 257);
    EXPECT_EQ(video(0x4F09), 0x004F);
    EXPECT_EQ(entry(254), (std::array<uint8_t, 3>{2, 1, 0}));
}

TEST_F(VideoBios, ConstantAnswersKeepTheRestOfEachRegister) {
    struct Registers {
        uint32_t eax, ebx, ecx, edx;
        bool operator==(const Registers&) const = default;
    };
    struct Case {
        Registers given;
        Registers answer;
    };
    // The upper halves carry marker values to show that only the answered part changes: 1130h sets
    // CX to 16 and DL to 24 and leaves DH at 0xAB.
    const Case cases[] = {
        {{0x55551130, 0, 0x11117777, 0x2222AB00}, {0x55551130, 0, 0x11110010, 0x2222AB18}},
        {{0x55551200, 0x3333FF10, 0x11117777, 0}, {0x55551200, 0x33330003, 0x11110000, 0}},
        {{0x55551A00, 0x3333FFFF, 1, 2}, {0x5555001A, 0x33330008, 1, 2}},
        {{0x55550200, 1, 2, 3}, {0x55550200, 1, 2, 3}},
        {{0x55554F08, 0x33330000, 1, 2}, {0x5555004F, 0x33330600, 1, 2}},
        {{0x55554F0A, 1, 2, 3}, {0x5555014F, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        context.eax = c.given.eax;
        context.ebx = c.given.ebx;
        context.ecx = c.given.ecx;
        context.edx = c.given.edx;
        interrupt(context, 0x10);
        Registers answer{context.eax, context.ebx, context.ecx, context.edx};
        EXPECT_TRUE(answer == c.answer) << std::hex << c.given.eax << ": " << answer.eax << " "
                                        << answer.ebx << " " << answer.ecx << " " << answer.edx;
    }
    // Each death statement runs in a child process, so its end neither stops the test nor changes
    // this context. The pattern escapes the parentheses because it is a regular expression.
    for (uint16_t ax : {0x4F04, 0x4F0B, 0x1100, 0x0500}) {
        EXPECT_DEATH(video(ax), fmt::format("the runtime doesn't have int 10h with ah={:02x} "
                                            "\\(ax={:04x}\\) yet",
                                            ax >> 8, ax));
    }
    // Of function 12h, BL = 10h is answered in the table above, but BL = 11h ends the run.
    set_low_word(context.ebx, 0x0011);
    EXPECT_DEATH(video(0x1200), "int 10h with ah=12");
}

TEST_F(VideoBios, DisplayStartAndScanLineLength) {
    set_low_word(context.ebx, 0x0101);
    video(0x4F02);
    set_low_byte(context.ebx, 0);
    EXPECT_EQ(video(0x4F06), 0x004F);
    EXPECT_EQ(low_word(context.ebx), 640);
    EXPECT_EQ(low_word(context.ecx), 640);
    // 4 MiB / 640 bytes a line is 6553.6, so 6553 whole lines fit.
    EXPECT_EQ(low_word(context.edx), 6553);

    uint64_t frames = host.ddraw.frame_counter;
    fill_guest(context, host.vga.frame_buffer, 3, 640 * 480);
    set_low_word(context.ebx, 0);
    set_low_word(context.ecx, 0);
    set_low_word(context.edx, 480);
    EXPECT_EQ(video(0x4F07), 0x004F);
    EXPECT_EQ(host.vga.display_start, 640u * 480);
    EXPECT_EQ(host.ddraw.frame_counter, frames + 1);
    ASSERT_TRUE(host.vga.shown_frame.has_value());
    EXPECT_EQ(host.vga.shown_frame->front(), 3);
    set_low_word(context.ebx, 1);
    set_low_word(context.ecx, 9);
    set_low_word(context.edx, 9);
    EXPECT_EQ(video(0x4F07), 0x004F);
    EXPECT_EQ(low_word(context.ecx), 0);
    EXPECT_EQ(low_word(context.edx), 480);
}

TEST_F(VideoBios, BankWindowReachesTheFrameBufferWithoutOverwritingLinearDrawing) {
    // A mode-13h picture in the window, then mode 101h drawn only through the linear buffer.
    video(0x0013);
    fill_guest(context, window, 9, 0x10000);
    set_low_word(context.ebx, 0x4101);
    video(0x4F02);
    uint32_t buffer = host.vga.frame_buffer;
    fill_guest(context, buffer, 4, 640 * 480);
    // The window was last filled with 9s in mode 13h, while the buffer was drawn directly. Copying
    // that window over on composition would destroy the drawing, so only window writes made after
    // the mode set may reach the bank.
    compose_vga_frame(context);
    EXPECT_EQ(bytes_at(buffer, 0x10000), std::string(0x10000, '\4'));

    // Window writes reach the bank on composition and on a bank change.
    write_u8(context, window + 5, 0x21);
    compose_vga_frame(context);
    EXPECT_EQ(read_u8(context, buffer + 5), 0x21);
    set_high_byte(context.ebx, 0);
    // Bank 2 starts at 0x20000 in the buffer. The pending window byte has to be written to bank 0
    // before bank 2 replaces the window's contents, or 0x22 would be lost.
    set_low_word(context.edx, 2);
    write_u8(context, window + 6, 0x22);
    EXPECT_EQ(video(0x4F05), 0x004F);
    EXPECT_EQ(read_u8(context, buffer + 6), 0x22);
    EXPECT_EQ(read_u8(context, window + 6), 4); // bank 2's contents
    write_u8(context, window + 7, 0x23);
    // BH = 1 asks for the current bank instead of setting one.
    set_high_byte(context.ebx, 1);
    EXPECT_EQ(video(0x4F05), 0x004F);
    EXPECT_EQ(low_word(context.edx), 2);
    compose_vga_frame(context);
    EXPECT_EQ(read_u8(context, buffer + 0x20007), 0x23);

    // A bank past the 4 MiB buffer is refused and changes nothing.
    uint32_t past = host.vga.vbe_buffer + 0x400000;
    // Bank 64 would start exactly at 4 MiB, so 63 is the last valid one. The guard area lies there
    // to show that nothing is copied past the buffer.
    fill_guest(context, past, 0x5A, 0x10000);
    write_u8(context, window + 8, 0x24);
    for (uint16_t bank : {64, 0xFFFF}) {
        set_high_byte(context.ebx, 0);
        set_low_word(context.edx, bank);
        EXPECT_EQ(video(0x4F05), 0x014F);
        EXPECT_EQ(host.vga.bank, 2u);
    }
    EXPECT_EQ(bytes_at(past, 0x10000), std::string(0x10000, '\x5A'));
    EXPECT_EQ(read_u8(context, window + 8), 0x24);
}

} // namespace
} // namespace recomp
