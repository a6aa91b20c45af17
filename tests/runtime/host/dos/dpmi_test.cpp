// INT 31h: descriptors, DOS memory, memory blocks, vectors and the real-mode call.
#include "dos_fixture.h"

#include "host/mod/heap.h"

namespace recomp {
namespace {

using testing::captured_stdout;

class Dpmi : public testing::DosTest {
protected:
    // Passes the count in CX and answers AX: the first selector of the run, or the error code when
    // CF is set.
    uint16_t allocate(uint16_t count) {
        set_low_word(context.ecx, count);
        return dpmi(0x0000);
    }

    // Maps each selector in use to its segment base; a selector missing from the map is free.
    std::map<uint16_t, uint32_t>& table() { return host.dos.selector_table; }

    // Joins the pair in which INT 31h returns 32-bit addresses, BX holding the high half.
    uint32_t bx_cx() const { return uint32_t{low_word(context.ebx)} << 16 | low_word(context.ecx); }
};

TEST_F(Dpmi, DescriptorsComeInConsecutiveRuns) {
    // Selectors lie 8 apart, so a run of three from 0x80 takes 0x80, 0x88 and 0x90.
    EXPECT_EQ(allocate(3), 0x80);
    EXPECT_EQ(context.cf, 0);
    EXPECT_EQ(table(), (std::map<uint16_t, uint32_t>{{0x80, 0}, {0x88, 0}, {0x90, 0}}));
    // A count of zero still takes one descriptor: the run of two further down starts at 0xA0, not
    // at 0x98.
    EXPECT_EQ(allocate(0), 0x98);
    EXPECT_EQ(dpmi(0x0003), 8);

    // A hole left by 0001h takes only a run that fits in it.
    set_low_word(context.ebx, 0x88);
    dpmi(0x0001);
    EXPECT_FALSE(table().contains(0x88));
    EXPECT_EQ(allocate(2), 0xA0);
    EXPECT_TRUE(table().contains(0xA8));
    EXPECT_EQ(allocate(1), 0x88);

    // Selectors the image or the set-up entered are passed over.
    table()[0xB8] = 0x01000000;
    // 0xB0 is free, but a run of two from there would need 0xB8, which is taken, so the run starts
    // at 0xC0.
    EXPECT_EQ(allocate(2), 0xC0);
}

TEST_F(Dpmi, ExhaustedDescriptorsFailAndEnterNothing) {
    // The counter is 32 bits wide because a 16-bit one would wrap to 0 before reaching the limit
    // and the loop would not end.
    for (uint32_t selector = 0x80; selector < 0x10000; selector += 8)
        table()[static_cast<uint16_t>(selector)] = 0;
    // Three selectors become free, but just two of them are neighbours, at the very top of the
    // range.
    table().erase(0x1000);
    table().erase(0xFFF0);
    table().erase(0xFFF8);
    auto before = table();

    // A run of three from 0xFFF0 would need 0x10000, which is no selector. The search must neither
    // wrap nor leave part of a run in the table.
    EXPECT_EQ(allocate(3), 0x8011);
    EXPECT_EQ(context.cf, 1);
    EXPECT_EQ(table(), before);
    EXPECT_EQ(allocate(2), 0xFFF0);
    EXPECT_EQ(context.cf, 0);
    EXPECT_EQ(allocate(1), 0x1000);

    // The table is full again, so an alias finds no selector to take.
    set_low_word(context.ebx, 0x80);
    EXPECT_EQ(dpmi(0x000A), 0x8011);
    EXPECT_EQ(context.cf, 1);

    set_low_word(context.ebx, 0x100);
    EXPECT_EQ(dpmi(0x0100), 0x8011);
    EXPECT_EQ(context.cf, 1);
    // The failed 0100h must not move the mark for DOS memory, or each failure for want of a
    // selector would lose memory.
    EXPECT_EQ(host.dos.dos_memory_next, 0u);
}

TEST_F(Dpmi, SegmentBasesAndAliases) {
    uint16_t selector = allocate(1);
    set_low_word(context.ebx, selector);
    set_low_word(context.ecx, 0x0123);
    set_low_word(context.edx, 0x4560);
    dpmi(0x0007);
    // Clearing CX and DX first proves that 0006h reads the base back, rather than the test seeing
    // its own input.
    set_low_word(context.ecx, 0);
    set_low_word(context.edx, 0);
    dpmi(0x0006);
    EXPECT_EQ(low_word(context.ecx), 0x0123);
    EXPECT_EQ(low_word(context.edx), 0x4560);
    // Loading the selector into FS must pick up the base that 0007h stored, 0x0123 and 0x4560
    // joined as 0x01234560.
    load_segment(context, segment_fs, selector);
    EXPECT_EQ(context.segment_bases[segment_fs], 0x01234560u);

    set_low_word(context.ebx, selector);
    uint16_t alias = dpmi(0x000A);
    EXPECT_EQ(context.cf, 0);
    EXPECT_NE(alias, selector);
    // The alias is a new selector that starts with the same base as the one it was made from.
    EXPECT_EQ(table()[alias], 0x01234560u);
}

TEST_F(Dpmi, DosMemoryGrowsUpwardBelowTheVideoWindow) {
    // Dirty bytes under both coming blocks show that 0100h clears what it hands out.
    fill_guest(context, 0x10000, 0xAA, 0x20000);
    // BX counts paragraphs of 16 bytes, so 0x1000 asks for 0x10000 bytes. AX answers the segment,
    // 0x1000 for address 0x10000, and DX a selector with that base.
    set_low_word(context.ebx, 0x1000);
    EXPECT_EQ(dpmi(0x0100), 0x1000);
    EXPECT_EQ(context.cf, 0);
    uint16_t first = low_word(context.edx);
    EXPECT_EQ(table()[first], 0x10000u);
    EXPECT_EQ(dpmi(0x0100), 0x2000);
    EXPECT_EQ(table()[low_word(context.edx)], 0x20000u);
    EXPECT_EQ(bytes_at(0x10000, 0x20000), std::string(0x20000, '\0'));

    // The next block would start at 0x30000. Up to 0xA0000 there are 0x70000 bytes left, so 0x8000
    // paragraphs fail with error 8 and BX reports the 0x7000 that would fit.
    set_low_word(context.ebx, 0x8000);
    EXPECT_EQ(dpmi(0x0100), 8);
    EXPECT_EQ(context.cf, 1);
    EXPECT_EQ(low_word(context.ebx), 0x7000);
    set_low_word(context.ebx, 0x7000);
    EXPECT_EQ(dpmi(0x0100), 0x3000);
    EXPECT_EQ(context.cf, 0);
    set_low_word(context.ebx, 1);
    EXPECT_EQ(dpmi(0x0100), 8);
    EXPECT_EQ(low_word(context.ebx), 0);
}

TEST_F(Dpmi, MemoryBlocksAreZeroedAndResizedByCopy) {
    // A freed block of the same size comes back first: its old bytes must not show.
    uint32_t used = guest_alloc(context, 0x30);
    fill_guest(context, used, 0xAA, 0x30);
    guest_free(context, used);
    set_low_word(context.ebx, 0);
    set_low_word(context.ecx, 0x30);
    dpmi(0x0501);
    uint32_t block = uint32_t{low_word(context.ebx)} << 16 | low_word(context.ecx);
    EXPECT_EQ(block, used);
    // SI:DI, the block's handle, equals its address in BX:CX, which is why the resize below can
    // build the handle from the address.
    EXPECT_EQ(low_word(context.esi), low_word(context.ebx));
    EXPECT_EQ(low_word(context.edi), low_word(context.ecx));
    EXPECT_EQ(bytes_at(block, 0x30), std::string(0x30, '\0'));

    for (uint32_t i = 0; i < 0x30; ++i)
        write_u8(context, block + i, static_cast<uint8_t>(i + 1));
    struct Resize {
        uint32_t size;
        uint32_t copied;
    };
    // Both rounds resize the original block. Shrinking to 0x10 copies 0x10 bytes; growing to 0x50
    // copies the 0x30 bytes the old block has.
    for (Resize r : {Resize{0x10, 0x10}, Resize{0x50, 0x30}}) {
        set_low_word(context.esi, static_cast<uint16_t>(block >> 16));
        set_low_word(context.edi, static_cast<uint16_t>(block));
        set_low_word(context.ebx, static_cast<uint16_t>(r.size >> 16));
        set_low_word(context.ecx, static_cast<uint16_t>(r.size));
        dpmi(0x0503);
        EXPECT_EQ(context.cf, 0);
        uint32_t moved = uint32_t{low_word(context.ebx)} << 16 | low_word(context.ecx);
        EXPECT_NE(moved, block);
        EXPECT_EQ(bytes_at(moved, r.copied), bytes_at(block, r.copied));
        EXPECT_EQ(guest_block_size(context, moved), r.size);
    }
    // The old block stays as it was.
    EXPECT_EQ(read_u8(context, block + 0x2F), 0x30);
}

TEST_F(Dpmi, ConstantsAndVectors) {
    host.dos.default_handler = 0xF0000010;
    table()[0x1008] = 0x01000000;
    set_low_byte(context.ebx, 0x09);
    dpmi(0x0204);
    // Vector 9 has not been set yet, so the answer is the default handler under the flat selector.
    EXPECT_EQ(low_word(context.ecx), 0x2B);
    EXPECT_EQ(context.edx, 0xF0000010u);
    set_low_word(context.ecx, 0x1008);
    context.edx = 0x01002000;
    dpmi(0x0205);
    set_low_word(context.ecx, 0);
    context.edx = 0;
    dpmi(0x0204);
    EXPECT_EQ(low_word(context.ecx), 0x1008);
    EXPECT_EQ(context.edx, 0x01002000u);
    // INT 21h 35h sees the same vector.
    dos(0x3509);
    // 35h also loads ES with selector 0x1008, whose base of 0x01000000 the 0500h call below relies
    // on.
    EXPECT_EQ(context.ebx, 0x01002000u);

    EXPECT_EQ(dpmi(0x0400), 0x005A);
    EXPECT_EQ(low_word(context.ebx), 5);
    EXPECT_EQ(low_byte(context.ecx), 4);
    EXPECT_EQ(low_word(context.edx), 0x0870);
    set_low_word(context.ecx, 0x77);
    set_low_word(context.edx, 0x77);
    dpmi(0x0200);
    EXPECT_EQ(low_word(context.ecx), 0);
    EXPECT_EQ(low_word(context.edx), 0);
    // AL stays 1 in all three calls, even for 0901h and 0902h coming after 0900h.
    for (uint16_t ax : {0x0900, 0x0901, 0x0902})
        EXPECT_EQ(dpmi(ax) & 0xFF, 1);
    for (uint16_t ax :
         {0x0008, 0x0009, 0x0101, 0x0102, 0x0201, 0x0203, 0x0502, 0x0600, 0x0603, 0x0801}) {
        // CF is set beforehand so that the check sees the call clear it. These functions succeed
        // and leave AX as it was.
        context.cf = 1;
        EXPECT_EQ(dpmi(ax), ax);
        EXPECT_EQ(context.cf, 0);
    }

    // ES is as 35h left it.
    context.edi = 0x00104000 - 0x01000000;
    // The ES base of 0x01000000 plus EDI wraps past 4 GB to 0x00104000, where the 48 bytes are
    // written.
    dpmi(0x0500);
    // Fields without an answer hold 0xFF. The first field is a size in bytes, 0x04000000, and the
    // others count pages: 0x4000 pages of 4 KB are the same 64 MB.
    std::string expected(48, '\xFF');
    expected.replace(0x00, 4, std::string("\0\0\0\x04", 4));
    expected.replace(0x04, 4, std::string("\0\x40\0\0", 4));
    expected.replace(0x08, 4, std::string("\0\x40\0\0", 4));
    expected.replace(0x14, 4, std::string("\0\x40\0\0", 4));
    EXPECT_EQ(bytes_at(0x00104000, 48), expected);

    set_low_word(context.ebx, 0xD000);
    set_low_word(context.ecx, 0x1234);
    dpmi(0x0800);
    EXPECT_EQ(low_word(context.ebx), 0xD000);
    EXPECT_EQ(low_word(context.ecx), 0x1234);
    // Physical 0xE0000010 lies in the video frame buffer and maps to the same offset in the
    // guest's copy. Addresses outside that window, such as 0xD0001234 and 0xE0400000, come back
    // unchanged.
    set_low_word(context.ebx, 0xE000);
    set_low_word(context.ecx, 0x0010);
    dpmi(0x0800);
    EXPECT_EQ(bx_cx(), host.vga.vbe_buffer + 0x10);
    EXPECT_NE(host.vga.vbe_buffer, 0u);
    set_low_word(context.ebx, 0xE040);
    set_low_word(context.ecx, 0);
    dpmi(0x0800);
    EXPECT_EQ(bx_cx(), 0xE0400000u);
}

TEST_F(Dpmi, RealModeCallsOutsideTheServedOnesStop) {
    constexpr uint32_t structure = 0x00104000;
    context.edi = structure;
    // The registers for the real-mode call come from this structure, not from the context: EAX at
    // 0x1C, EBX at 0x10, EDI at 0x00 and ES at 0x22.
    write_u32(context, structure + 0x1C, 0x3000);
    write_u32(context, structure + 0x10, 0x12);
    write_u16(context, structure + 0x22, 0x0400);
    set_low_byte(context.ebx, 0x21);
    EXPECT_DEATH(dpmi(0x0300), "the runtime doesn't have real-mode int 21h with ax=3000 "
                               "bx=0012 cx=0000 dx=0000 yet");
    write_u32(context, structure + 0x1C, 0x4F04);
    write_u32(context, structure + 0x00, 0x20);
    set_low_byte(context.ebx, 0x10);
    context.trace = true;
    // The death check matches stderr, so stdout is joined to it to catch the trace line, which
    // must come before the final message.
    EXPECT_DEATH(
        {
            dup2(2, 1);
            dpmi(0x0300);
        },
        "  real-mode int 10h ax=4f04 bx=0012 cx=0000 dx=0000 es:di=0400:0020\n(.|\n)*"
        "the runtime doesn't have real-mode int 10h with ax=4f04 bx=0012 cx=0000 dx=0000 yet");
}

} // namespace
} // namespace recomp
