// The DOS program set-up, the dispatcher's own answers and the default interrupt handler.
#include "dos_fixture.h"

#include "host/mod/imports.h"
#include "host/timers/timers.h"
#include "pe/guest_image.h"

#include <cstdlib>
#include <vector>

namespace recomp {
namespace {

using testing::captured_stdout;

// Runs set_up_dos_program on a prepared guest, then checks the memory, registers and tables it
// leaves and the interrupt services that rely on them. SetUp supplies a fresh DosState, an image
// with a stack pointer and selectors, and dirty guest memory. All the tests but the one on unknown
// selectors call set_up with a command tail first, because the prefix, the selectors and the
// default handler exist only after it. Services are then reached through dos, dpmi, interrupt or
// dispatch, with arguments and answers in the guest context.
class SetUpTest : public testing::DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        setenv("RECOMP_HEADLESS", "1", 1);
        host.dos = DosState{};
        image.initial_stack_pointer = 0x01234560;
        // 0x1008 is listed twice on purpose: the later base, 0x01200000, is the one expected in
        // the selector table.
        image.selectors = {{0x1008, 0x01000000}, {0x1010, 0x01100000}, {0x1008, 0x01200000}};
        // What an earlier run left in guest memory must not show through.
        fill_guest(context, 0x5000, 0xAA, 0x400);
    }

    void set_up(std::string_view tail) { set_up_dos_program(context, image, "C:\\MAV.EXE", tail); }

    std::vector<uint8_t> guest_bytes(uint32_t address, std::size_t count) {
        std::vector<uint8_t> out(count);
        copy_from_guest(context, address, out);
        return out;
    }

    GuestImage image;
};

TEST_F(SetUpTest, PrefixEnvironmentAndBiosDataAreTheTables) {
    set_up("/CD:E /eng");

    // The whole 256 bytes are compared, so each byte not named below must have been zeroed over
    // the 0xAA fill.
    std::vector<uint8_t> prefix(256, 0);
    prefix[0x00] = 0xCD;
    prefix[0x01] = 0x20;
    prefix[0x2C] = 0x2C;
    std::string tail = " /CD:E /eng";
    // The count includes the leading space but not the closing 0x0D. Here it is 11, which puts the
    // 0x0D at 0x8C.
    prefix[0x80] = static_cast<uint8_t>(tail.size());
    std::copy(tail.begin(), tail.end(), prefix.begin() + 0x81);
    prefix[0x81 + tail.size()] = 0x0D;
    EXPECT_EQ(guest_bytes(0x5000, 256), prefix);

    // The length is explicit because the text contains NULs, at the first of which the constructor
    // would otherwise stop. 0x2F bytes reach through the word after the empty string, and 11 more
    // hold the program path with its NUL.
    std::string environment("COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0DOS4G=QUIET\0\0\1\0C:\\MAV.EXE\0",
                            0x2F + 11);
    EXPECT_EQ(guest_bytes(0x5200, environment.size()),
              std::vector<uint8_t>(environment.begin(), environment.end()));

    EXPECT_EQ(read_u8(context, 0x449), 3);
    EXPECT_EQ(read_u16(context, 0x44A), 80);
    EXPECT_EQ(read_u16(context, 0x463), 0x3D4);
    EXPECT_EQ(read_u8(context, 0x484), 24);
}

TEST_F(SetUpTest, SelectorsRegistersAndMachineState) {
    // Marker values, to show that the set-up leaves eax and ebp as they were.
    context.eax = 0x1111;
    context.ebp = 0x2222;
    std::string out = captured_stdout([&] { set_up(""); });
    EXPECT_EQ(out, "");

    // The image's own selectors plus two that the set-up adds, 0x24 for the prefix and 0x2C for
    // the environment.
    const std::map<uint16_t, uint32_t> table{
        {0x24, 0x5000}, {0x2C, 0x5200}, {0x1008, 0x01200000}, {0x1010, 0x01100000}};
    EXPECT_EQ(host.dos.selector_table, table);
    EXPECT_EQ(context.selectors, (std::array<uint16_t, 6>{0x24, 0x2B, 0x2B, 0x2B, 0x2B, 0}));
    EXPECT_EQ(context.segment_bases, (std::array<uint32_t, 6>{0x5000, 0, 0, 0, 0, 0}));
    EXPECT_EQ(context.esp, 0x01234560u);
    EXPECT_EQ(context.eax, 0x1111u);
    EXPECT_EQ(context.ebp, 0x2222u);

    EXPECT_TRUE(host.dos.dos_paths);
    EXPECT_EQ(host.dos.current_drive, 2);
    // This is also the address of the command tail's length byte, so a service that fills the
    // default transfer area overwrites the tail.
    EXPECT_EQ(host.dos.dta, 0x5080u);
    ASSERT_FALSE(context.imports.empty());
    EXPECT_EQ(context.imports.back().name, "dos!previous_handler");
    // The handler's address is derived from its index in the import list, and the test expects it
    // to be the last entry.
    EXPECT_EQ(host.dos.default_handler,
              thunk_base + static_cast<uint32_t>(context.imports.size() - 1));
    EXPECT_TRUE(host.timers.pc_mode);
    EXPECT_NE(timer_deadline.load(), no_timer_deadline);
    EXPECT_EQ(host.video, nullptr);
}

TEST_F(SetUpTest, TheFirstCdWordDecides) {
    struct Case {
        std::string_view tail;
        bool present;
        uint8_t drive;
    };
    // A word counts only if it starts with /CD: in either case and has something after the colon,
    // so a bare /CD: is passed over. The first that counts settles it, even when what follows is
    // no letter: /CD:1 hides a later /CD:E. Unicode spaces separate words too. Drives count from A
    // as 0, so D is 3 and Z is 25.
    const Case cases[] = {
        {"/cd:d /eng", true, 3},        {"/CD: /CD:E", true, 4},       {"/CD:1 /CD:E", false, 0},
        {"/CDX /cdrom", false, 0},      {"x/CD:E", false, 0},          {"", false, 0},
        {"/eng\u3000/cd:f", true, 5},   {"/CD:G\u00A0/CD:H", true, 6}, {"/CD:z\t", true, 25},
        {"/CD:\u00e9 /CD:E", false, 0},
    };
    for (const Case& c : cases) {
        host.dos = DosState{};
        set_up(c.tail);
        EXPECT_EQ(host.dos.cd_drive_present, c.present) << c.tail;
        if (c.present)
            EXPECT_EQ(host.dos.cd_drive, c.drive) << c.tail;
    }
}

TEST_F(SetUpTest, CommandTailsAreCutAndSurviveTheDbcsQuery) {
    struct Case {
        std::string tail;
        std::string expected;
    };
    // 125 characters is the most that fits: with the leading space they end at 0x50FE, and the
    // 0x0D takes 0x50FF, the last byte of the prefix.
    const Case cases[] = {
        {"", ""},
        {std::string(125, 'a'), " " + std::string(125, 'a')},
        {std::string(126, 'b'), " " + std::string(125, 'b')},
        {std::string(200, 'c'), " " + std::string(125, 'c')},
        // Characters, not bytes, each as its low byte.
        {"\u00e9\u4e2d", " \xe9\x2d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail.size());
        set_up(c.tail);
        auto n = static_cast<uint32_t>(c.expected.size());
        EXPECT_EQ(read_u8(context, 0x5080), n);
        EXPECT_EQ(bytes_at(0x5081, n), c.expected);
        EXPECT_EQ(read_u8(context, 0x5081 + n), 0x0D);

        // Real-mode INT 21h AX = 6300h through the call structure.
        constexpr uint32_t structure = 0x00104000;
        fill_guest(context, structure, 0, 0x32);
        write_u32(context, structure + 0x1C, 0x6300);
        // The flags start with carry set, so the 0 read back shows that the service cleared it.
        write_u16(context, structure + 0x20, 0x0001);
        context.selectors[segment_es] = 0x2B;
        context.segment_bases[segment_es] = 0;
        context.edi = structure;
        set_low_byte(context.ebx, 0x21);
        dpmi(0x0300);
        EXPECT_EQ(context.cf, 0);
        // Segment 0x0500 with offset 0x100 is linear 0x5100, directly behind the prefix. That is
        // why the tail is compared again after the query.
        EXPECT_EQ(read_u16(context, structure + 0x24), 0x0500);
        EXPECT_EQ(read_u32(context, structure + 0x04), 0x100u);
        EXPECT_EQ(read_u32(context, structure + 0x1C), 0x6300u);
        EXPECT_EQ(read_u16(context, structure + 0x20), 0);
        EXPECT_EQ(read_u16(context, 0x5100), 0);
        EXPECT_EQ(bytes_at(0x5081, n), c.expected);
        EXPECT_EQ(read_u8(context, 0x5081 + n), 0x0D);
    }
}

TEST_F(SetUpTest, DefaultHandlerReturnsLikeIret) {
    set_up("");
    // The vector was never set: 35h answers the flat selector and the default handler.
    set_low_byte(context.eax, 0x08);
    dos(0x3508);
    EXPECT_EQ(context.selectors[segment_es], 0x2B);
    EXPECT_EQ(context.segment_bases[segment_es], 0u);
    EXPECT_EQ(context.ebx, host.dos.default_handler);

    struct Case {
        uint32_t eflags;
        uint8_t cf, parity_byte, zf, sf, interrupts_off, df, of;
        uint32_t kept;
    };
    // parity_byte is 0 when the parity flag is set and 1 when it is clear, and interrupts_off is
    // the inverse of bit 9. In 0x00240ED5 both flags are set, giving 0 and 0, and the high bits
    // 0x240000 have no field of their own, so they go to eflags_extra.
    const Case cases[] = {
        {0x00000202, 0, 1, 0, 0, 0, 0, 0, 0},
        {0x00240ED5, 1, 0, 1, 1, 0, 1, 1, 0x240000},
        {0x00000044, 0, 0, 1, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // An interrupt frame of three dwords: offset, selector, flags. Returning pops 12 bytes,
        // which leaves esp at stack_top - 4.
        context.esp = stack_top - 16;
        write_u32(context, context.esp, 0x01005678);
        write_u32(context, context.esp + 4, 0x1008);
        write_u32(context, context.esp + 8, c.eflags);
        context.return_target = 0;
        dispatch(context, host.dos.default_handler);
        EXPECT_EQ(context.return_target, 0x01005678u);
        EXPECT_EQ(context.esp, stack_top - 4);
        EXPECT_EQ(context.cf, c.cf);
        EXPECT_EQ(context.parity_byte, c.parity_byte);
        EXPECT_EQ(context.zf, c.zf);
        EXPECT_EQ(context.sf, c.sf);
        EXPECT_EQ(context.interrupts_off, c.interrupts_off);
        EXPECT_EQ(context.df, c.df);
        EXPECT_EQ(context.of, c.of);
        EXPECT_EQ(context.eflags_extra, c.kept);
    }
}

TEST_F(SetUpTest, DispatcherAnswersAndUnservedVectors) {
    set_up("");
    write_u8(context, 0x417, 0x5A);
    struct Case {
        uint8_t vector;
        uint32_t eax;
        uint32_t expected_eax;
        uint16_t expected_bx;
    };
    // 0x7777 in the last column means bx was left alone. The INT 16h rows return the byte stored
    // at 0x417 in al and keep ah, so 0x0200 becomes 0x025A.
    const Case cases[] = {
        {0x21, 0xFFFF3000, 0x0A07, 0},          {0x21, 0x12345100, 0x12345100, 0x24},
        {0x21, 0x00006200, 0x6200, 0x24},       {0x21, 0x0000FF00, 0xFFFF, 0x7777},
        {0x2F, 0xAB001600, 0xAB001600, 0x7777}, {0x16, 0x00000200, 0x025A, 0x7777},
        {0x16, 0x00001200, 0x125A, 0x7777},
    };
    for (const Case& c : cases) {
        context.eax = c.eax;
        context.ebx = 0x7777;
        interrupt(context, c.vector);
        EXPECT_EQ(context.eax, c.expected_eax) << std::hex << c.eax;
        EXPECT_EQ(low_word(context.ebx), c.expected_bx) << std::hex << c.eax;
    }
    for (uint16_t ax : {0x0100, 0x1100}) {
        // Cleared first, so that the 1 afterwards must come from the service; it means no key is
        // waiting.
        context.zf = 0;
        set_low_word(context.eax, ax);
        interrupt(context, 0x16);
        EXPECT_EQ(context.zf, 1);
    }
    context.cf = 1;
    dos(0x4A00);
    EXPECT_EQ(context.cf, 0);

    struct Unserved {
        uint8_t vector;
        uint16_t ax;
        const char* message;
    };
    const Unserved unserved[] = {
        {0x21, 0xFF01, "int 21h with ah=ff \\(ax=ff01\\)"},
        {0x10, 0x0500, "int 10h with ah=05 \\(ax=0500\\)"},
        {0x33, 0x0025, "int 33h with ah=00 \\(ax=0025\\)"},
        {0x16, 0x0000, "int 16h with ah=00 \\(ax=0000\\)"},
        {0x2F, 0x1687, "int 2fh with ah=16 \\(ax=1687\\)"},
        {0x31, 0x0A00, "int 31h with ah=0a \\(ax=0a00\\)"},
        {0x21, 0x4401, "int 21h with ah=44 \\(ax=4401\\)"},
        {0x13, 0x0201, "int 13h with ah=02 \\(ax=0201\\)"},
    };
    for (const Unserved& c : unserved) {
        set_low_word(context.eax, c.ax);
        // EXPECT_DEATH runs the call in a child process, so the loop goes on after each one. The
        // message is a regular expression, which is why its parentheses are escaped.
        EXPECT_DEATH(interrupt(context, c.vector),
                     std::string("the runtime doesn't have ") + c.message + " yet");
    }
}

TEST_F(SetUpTest, UnknownSelectorsAreReportedOnce) {
    // 0x2B and 0 are accepted silently and without a table entry. 0x1234 goes into two different
    // registers, yet the report appears once, so it is kept per selector and not per register.
    std::string out = captured_stdout([&] {
        load_segment(context, segment_fs, 0x2B);
        load_segment(context, segment_fs, 0);
        load_segment(context, segment_fs, 0x1234);
        load_segment(context, segment_gs, 0x1234);
    });
    EXPECT_EQ(out, "unknown selector 0x1234, taken as flat\n");
    EXPECT_EQ(host.dos.selector_table.count(0x2B), 0u);
    EXPECT_EQ(host.dos.selector_table.count(0), 0u);
}

} // namespace
} // namespace recomp
