/*
 * Checks which guest memory accesses reach plain memory and which go to the VGA. While host.planar
 * is set, a scalar access that starts from 0xA0000 to 0xAFFFF goes to the VGA one byte at a time,
 * whereas range copies and fills decide for each byte. One table of cases drives the read, write
 * and memory view tests. The fake VGA logs what it receives in vga_accesses(), so a test clears
 * that log before the access it wants to examine, and sets planar itself.
 */
#include "guest_fixture.h"

#include <array>
#include <cstring>
#include <numeric>

namespace recomp::testing {
namespace {

using MemoryAccess = GuestTest;

// One scalar access and the side it must reach. The start address and the planar flag decide; the
// size only says how many bytes follow.
struct WindowCase {
    bool planar;
    uint32_t address;
    uint32_t size;
    bool goes_to_vga;
};

// An access of 4 at 0xAFFFE also sends 0xB0000 and 0xB0001 to the VGA, although a separate access
// to those addresses would be plain.
const WindowCase window_cases[] = {
    {true, 0x9FFFE, 4, false}, // starts below the window: plain, though it reaches in
    {true, 0x9FFFF, 1, false},  {true, 0xA0000, 1, true},   {true, 0xA0000, 8, true},
    {true, 0xAFFFE, 4, true}, // starts in the window: every byte to the VGA
    {true, 0xAFFFF, 2, true},   {true, 0xB0000, 4, false},  {false, 0xA0000, 4, false},
    {false, 0xAFFFE, 4, false}, {true, 0x1A0000, 4, false}, // only the window itself, not its
                                                            // images higher up
};

TEST_F(MemoryAccess, ReadsFollowTheWindowRule) {
    for (const WindowCase& c : window_cases) {
        host.planar = c.planar;
        vga_accesses().clear();
        // Fills memory even where the VGA should answer, so that a read from the wrong side shows:
        // at 0xA0000 memory holds 0x10 and the VGA answers 0x40. Writing through at() leaves no
        // trace in the log.
        for (uint32_t i = 0; i < 8; ++i)
            *at(c.address + i) = static_cast<uint8_t>(0x10 + i);
        // Builds the value with the lowest address in the lowest byte; four VGA bytes from 0xA0000
        // give 0x43424140. The log entry for a read carries the value 0, not the answer.
        uint64_t expected = 0;
        std::vector<VgaAccess> expected_accesses;
        for (uint32_t i = 0; i < c.size; ++i) {
            uint8_t byte = c.goes_to_vga ? fake_vga_answer(c.address + i) : uint8_t(0x10 + i);
            expected |= uint64_t(byte) << (8 * i);
            if (c.goes_to_vga)
                expected_accesses.push_back({false, c.address + i, 0});
        }
        uint64_t value = 0;
        switch (c.size) {
        case 1:
            value = read_u8(context, c.address);
            break;
        case 2:
            value = read_u16(context, c.address);
            break;
        case 4:
            value = read_u32(context, c.address);
            break;
        case 8:
            value = read_u64(context, c.address);
            break;
        }
        EXPECT_EQ(value, expected) << std::hex << c.address << " size " << c.size;
        EXPECT_EQ(vga_accesses(), expected_accesses) << std::hex << c.address;
        // Size 8 is left out because the sized read would treat it as a dword and return only four
        // bytes.
        if (c.size == 1 || c.size == 2 || c.size == 4) {
            vga_accesses().clear();
            EXPECT_EQ(read_guest_sized(context, c.address, c.size), expected);
            EXPECT_EQ(vga_accesses(), expected_accesses);
        }
    }
}

TEST_F(MemoryAccess, WritesFollowTheWindowRule) {
    for (const WindowCase& c : window_cases) {
        host.planar = c.planar;
        vga_accesses().clear();
        // 0xEE doesn't occur among the bytes of the value written below, so a byte that is changed
        // or left alone by mistake can be told apart.
        std::memset(at(c.address), 0xEE, 16);
        uint64_t value = 0x8877665544332211ull;
        switch (c.size) {
        case 1:
            write_u8(context, c.address, uint8_t(value));
            break;
        case 2:
            write_u16(context, c.address, uint16_t(value));
            break;
        case 4:
            write_u32(context, c.address, uint32_t(value));
            break;
        case 8:
            write_u64(context, c.address, value);
            break;
        }
        std::vector<VgaAccess> expected_accesses;
        for (uint32_t i = 0; i < c.size; ++i) {
            uint8_t byte = uint8_t(value >> (8 * i));
            if (c.goes_to_vga) {
                expected_accesses.push_back({true, c.address + i, byte});
                EXPECT_EQ(*at(c.address + i), 0xEE) << "memory under the window was written";
            } else {
                EXPECT_EQ(*at(c.address + i), byte) << std::hex << c.address + i;
            }
        }
        // The byte just past the access must keep its fill, which catches a write that is too
        // wide.
        EXPECT_EQ(*at(c.address + c.size), 0xEE);
        EXPECT_EQ(vga_accesses(), expected_accesses) << std::hex << c.address;
    }
}

TEST_F(MemoryAccess, TheMemoryViewFollowsTheSameRule) {
    for (const WindowCase& c : window_cases) {
        host.planar = c.planar;
        GuestMemory memory(context);
        std::memset(at(c.address), 0xEE, 16);
        vga_accesses().clear();
        memory.write<uint16_t>(c.address, 0x2211);
        EXPECT_EQ(vga_accesses().size(), c.goes_to_vga ? 2u : 0u) << std::hex << c.address;
        EXPECT_EQ(*at(c.address), c.goes_to_vga ? 0xEE : 0x11) << std::hex << c.address;
        vga_accesses().clear();
        // In plain memory the two fill bytes above the word just written remain, hence 0xEEEE2211.
        uint32_t value = memory.read<uint32_t>(c.address);
        EXPECT_EQ(vga_accesses().size(), c.goes_to_vga ? 4u : 0u) << std::hex << c.address;
        EXPECT_EQ(value, c.goes_to_vga
                             ? fake_vga_answer(c.address) | fake_vga_answer(c.address + 1) << 8 |
                                   fake_vga_answer(c.address + 2) << 16 |
                                   uint32_t(fake_vga_answer(c.address + 3)) << 24
                             : 0xEEEE2211u)
            << std::hex << c.address;
    }
    // The flag is read at every access, not when the view is made.
    host.planar = false;
    GuestMemory memory(context);
    host.planar = true;
    vga_accesses().clear();
    // The view was made while planar was off, so this one logged read proves that it looks at the
    // current flag.
    memory.read<uint8_t>(0xA1234);
    EXPECT_EQ(vga_accesses().size(), 1u);
}

TEST_F(MemoryAccess, SizedAccessesTreatOtherSizesAsDwords) {
    host.planar = false;
    // Size 3 writes all four bytes, and the read of size 0 at the end returns all four. Sizes 1
    // and 2 take the low part of the value and leave the rest of the dword: 0x44 turns 0xAABBCCDD
    // into 0xAABBCC44.
    write_guest_sized(context, 0x300000, 3, 0xAABBCCDD);
    EXPECT_EQ(read_u32(context, 0x300000), 0xAABBCCDDu);
    write_guest_sized(context, 0x300000, 1, 0x11223344);
    EXPECT_EQ(read_u32(context, 0x300000), 0xAABBCC44u);
    write_guest_sized(context, 0x300000, 2, 0x11223344);
    EXPECT_EQ(read_u32(context, 0x300000), 0xAABB3344u);
    EXPECT_EQ(read_guest_sized(context, 0x300000, 1), 0x44u);
    EXPECT_EQ(read_guest_sized(context, 0x300000, 2), 0x3344u);
    EXPECT_EQ(read_guest_sized(context, 0x300000, 0), 0xAABB3344u);
}

TEST_F(MemoryAccess, WindowPathCountsZeroToEight) {
    host.planar = true;
    // A count of 0 must give 0 and not touch the VGA at all.
    EXPECT_EQ(read_vga_window(context, 0xA0010, 0), 0u);
    write_vga_window(context, 0xA0010, 0, 0x1234);
    EXPECT_TRUE(vga_accesses().empty());
    // The answers 0x50, 0x51 and 0x52 fill the value from the low byte up, and the unread fourth
    // byte stays 0.
    EXPECT_EQ(read_vga_window(context, 0xA0010, 3), 0x525150u);
}

TEST_F(MemoryAccess, FloatsAreStoredAsTheirBits) {
    host.planar = false;
    write_f32(context, 0x300010, 1.5f);
    // These are the IEEE 754 bit patterns, which shows that a float is stored unconverted and can
    // be read back as an integer.
    EXPECT_EQ(read_u32(context, 0x300010), 0x3FC00000u);
    write_f64(context, 0x300018, -2.0);
    EXPECT_EQ(read_u64(context, 0x300018), 0xC000000000000000ull);
    EXPECT_EQ(read_f32(context, 0x300010), 1.5f);
    EXPECT_EQ(read_f64(context, 0x300018), -2.0);
}

TEST_F(MemoryAccess, UnalignedAccessAtTheTopStaysInTheReservation) {
    host.planar = false;
    // Eight bytes from here run four past the last 32-bit address. The test asks only that the
    // write and the read agree; where the upper four bytes lie is left open, unlike for the ranges
    // below.
    write_u64(context, 0xFFFFFFFC, 0x0102030405060708ull);
    EXPECT_EQ(read_u64(context, 0xFFFFFFFC), 0x0102030405060708ull);
}

TEST_F(MemoryAccess, RangesWrapAtTheTopOfTheSpace) {
    host.planar = false;
    std::array<uint8_t, 8> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    *at(4) = 0xEE;
    // Four bytes fit below the top, so 1 to 4 go there and 5 to 8 continue at address 0. The
    // marker at 4 shows that the copy stops in time.
    copy_to_guest(context, 0xFFFFFFFC, bytes);
    EXPECT_EQ(*at(0xFFFFFFFC), 1);
    EXPECT_EQ(*at(0xFFFFFFFF), 4);
    EXPECT_EQ(*at(0), 5);
    EXPECT_EQ(*at(3), 8);
    EXPECT_EQ(*at(4), 0xEE);

    std::array<uint8_t, 8> back{};
    copy_from_guest(context, 0xFFFFFFFC, back);
    EXPECT_EQ(back, bytes);

    // Covers the top two addresses and then 0 and 1. Addresses 2 and 3 must still hold 7 and 8
    // from the copy.
    fill_guest(context, 0xFFFFFFFE, 0x5A, 4);
    EXPECT_EQ(*at(0xFFFFFFFE), 0x5A);
    EXPECT_EQ(*at(0xFFFFFFFF), 0x5A);
    EXPECT_EQ(*at(0), 0x5A);
    EXPECT_EQ(*at(1), 0x5A);
    EXPECT_EQ(*at(2), 7);
    EXPECT_EQ(*at(3), 8);
}

TEST_F(MemoryAccess, RangesSendWindowBytesToTheVgaWhenPlanar) {
    host.planar = true;
    std::vector<uint8_t> bytes(8);
    std::iota(bytes.begin(), bytes.end(), uint8_t(0x30));
    // Clears the memory on both sides of 0xA0000, so that the 0 found there afterwards proves the
    // window bytes didn't land in memory.
    std::memset(at(0x9FFFC), 0, 16);
    copy_to_guest(context, 0x9FFFC, bytes);
    // Four bytes below the window are plain; the four that start in it go to the VGA.
    EXPECT_EQ(*at(0x9FFFC), 0x30);
    EXPECT_EQ(*at(0x9FFFF), 0x33);
    EXPECT_EQ(*at(0xA0000), 0);
    std::vector<VgaAccess> expected;
    for (uint32_t i = 0; i < 4; ++i)
        expected.push_back({true, 0xA0000 + i, uint8_t(0x34 + i)});
    EXPECT_EQ(vga_accesses(), expected);

    vga_accesses().clear();
    std::memset(at(0xB0000), 0x77, 2);
    std::vector<uint8_t> back(4);
    // Crosses the upper end: two answers from the VGA, then two plain bytes from 0xB0000. A
    // read_u32 at the same address would take all four from the VGA.
    copy_from_guest(context, 0xAFFFE, back);
    EXPECT_EQ(back, (std::vector<uint8_t>{fake_vga_answer(0xAFFFE), fake_vga_answer(0xAFFFF), 0x77,
                                          0x77}));
    EXPECT_EQ(vga_accesses().size(), 2u);

    vga_accesses().clear();
    // Only the first of the two bytes is in the window, so one write is logged and the other lands
    // in memory.
    fill_guest(context, 0xAFFFF, 0x99, 2);
    EXPECT_EQ(vga_accesses(), (std::vector<VgaAccess>{{true, 0xAFFFF, 0x99}}));
    EXPECT_EQ(*at(0xB0000), 0x99);
}

TEST_F(MemoryAccess, RangesArePlainWhenPlanarIsOff) {
    host.planar = false;
    // Runs from 0x9FFF0 up to 0xC000F, across the whole window, so a single byte sent to the VGA
    // would show in the log.
    fill_guest(context, 0x9FFF0, 0x42, 0x20020);
    EXPECT_TRUE(vga_accesses().empty());
    EXPECT_EQ(*at(0xA8000), 0x42);
    EXPECT_EQ(*at(0xC000F), 0x42);
}

} // namespace
} // namespace recomp::testing
