/*
 * Checks the conversion between UTF-8 host text and guest memory for byte strings, 16-bit strings
 * and dollar-ended strings. A test puts raw bytes down with poke and compares the text a reader
 * returns, or calls a writer and looks at its bytes through peek. Bytes next to the written ones
 * are preset where a test must show that they stay untouched.
 */
#include "machine_fixture.h"

#include "host/mod/guest_string.h"

#include <vector>

namespace recomp {
namespace {

using testing::MachineTest;

class GuestStringTest : public MachineTest {
protected:
    // The address sum is 32-bit, so a run that starts at 0xFFFFFFFE goes on at 0 after two bytes.
    void poke(uint32_t address, const std::vector<uint8_t>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            write_u8(ctx(), address + uint32_t(i), bytes[i]);
    }

    std::vector<uint8_t> peek(uint32_t address, std::size_t count) {
        std::vector<uint8_t> bytes;
        for (std::size_t i = 0; i < count; ++i)
            bytes.push_back(read_u8(ctx(), address + uint32_t(i)));
        return bytes;
    }
};

TEST_F(GuestStringTest, Latin1ReadsBecomeUtf8) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    };
    Case cases[] = {
        {{0}, ""},
        {{'A', 'b', 0, 'c'}, "Ab"},
        {{0x7F, 0x80, 0xA0, 0xE9, 0xFF, 0}, "\x7F\xC2\x80\xC2\xA0\xC3\xA9\xC3\xBF"},
    };
    for (const Case& c : cases) {
        poke(0x300000, c.bytes);
        EXPECT_EQ(read_guest_string(ctx(), 0x300000), c.text);
        // The span drops just the last byte, so it can still hold an inner zero; the result is cut
        // to the expected length before the comparison.
        EXPECT_EQ(latin1_to_string(std::span(c.bytes.data(), c.bytes.size() - 1))
                      .substr(0, c.text.size()),
                  c.text);
    }
    EXPECT_EQ(read_guest_string(ctx(), 0), "");
}

TEST_F(GuestStringTest, WideReadsTurnSurrogatesIntoQuestionMarks) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    };
    // Units are little-endian: 3D D8 00 DE is D83D DE00, and each half gives its own question mark
    // although the pair is valid. FFFF is no surrogate and becomes three UTF-8 bytes.
    Case cases[] = {
        {{0x41, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}, "A??"},
        {{0xAC, 0x20, 0xFF, 0xFF, 0, 0}, "\xE2\x82\xAC\xEF\xBF\xBF"},
        {{0xFF, 0xDB, 0x00, 0xDC, 0x00, 0xD8, 0xFF, 0xDF, 0, 0}, "????"},
        {{0, 0, 0x41, 0}, ""},
    };
    for (const Case& c : cases) {
        poke(0x300001, c.bytes); // odd addresses are fine
        EXPECT_EQ(read_guest_wide_string(ctx(), 0x300001), c.text);
    }
    EXPECT_EQ(read_guest_wide_string(ctx(), 0), "");
}

TEST_F(GuestStringTest, WritesKeepTheLowBitsOfEachCode) {
    write_guest_string(ctx(), 0x300000, "a\xE2\x82\xAC\xC3\xA9");
    EXPECT_EQ(peek(0x300000, 4), (std::vector<uint8_t>{'a', 0xAC, 0xE9, 0}));

    // U+1F600 keeps its low 16 bits, F600, instead of becoming a surrogate pair. The literal is
    // split because the b would otherwise be read as part of the hex escape.
    write_guest_wide_string(ctx(), 0x300100,
                            "\xF0\x9F\x98\x80"
                            "b");
    EXPECT_EQ(peek(0x300100, 6), (std::vector<uint8_t>{0x00, 0xF6, 'b', 0, 0, 0}));

    // Bytes that are not UTF-8 stand for themselves, so nothing is lost.
    poke(0x300200, {1, 1, 1, 1});
    write_guest_string(ctx(), 0x300200, "\xFF\xC3");
    EXPECT_EQ(peek(0x300200, 4), (std::vector<uint8_t>{0xFF, 0xC3, 0, 1}));
}

TEST_F(GuestStringTest, WritesAreExactlyTheCharactersAndTheTerminator) {
    poke(0x300000, std::vector<uint8_t>(8, 0x55));
    write_guest_string(ctx(), 0x300000, "");
    EXPECT_EQ(peek(0x300000, 2), (std::vector<uint8_t>{0, 0x55}));
    write_guest_wide_string(ctx(), 0x300004, "");
    EXPECT_EQ(peek(0x300004, 3), (std::vector<uint8_t>{0, 0, 0x55}));
}

TEST_F(GuestStringTest, ReadsWrapAtTheTopOfTheAddressSpace) {
    poke(0xFFFFFFFE, {'x', 'y'});
    poke(0, {'z', 0});
    EXPECT_EQ(read_guest_string(ctx(), 0xFFFFFFFE), "xyz");
    // The unit for q has its low byte at 0xFFFFFFFF and its high byte at 0.
    poke(0xFFFFFFFD, {'p', 0, 'q'});
    poke(0, {0, 'r', 0, 0, 0});
    EXPECT_EQ(read_guest_wide_string(ctx(), 0xFFFFFFFD), "pqr");
    write_guest_wide_string(ctx(), 0xFFFFFFFF, "s");
    EXPECT_EQ(read_u8(ctx(), 0xFFFFFFFF), 's');
    EXPECT_EQ(peek(0, 3), (std::vector<uint8_t>{0, 0, 0}));
    poke(0, {0, 0, 0, 0, 0});
}

TEST_F(GuestStringTest, DollarStringsEndAtTheDollarOrTheCount) {
    const std::string hello = "Hello$World";
    poke(0x300000, std::vector<uint8_t>(hello.begin(), hello.end()));
    EXPECT_EQ(read_dollar_string(ctx(), 0x300000, 4096), "Hello");
    EXPECT_EQ(read_dollar_string(ctx(), 0x300000, 3), "Hel");
    // The dollar lies just past the 4096 bytes allowed, so the count ends the string.
    poke(0x310000, std::vector<uint8_t>(4097, 'a'));
    poke(0x310000 + 4097, {'$'});
    EXPECT_EQ(read_dollar_string(ctx(), 0x310000, 4096), std::string(4096, 'a'));
    poke(0x320000, {'$'});
    EXPECT_EQ(read_dollar_string(ctx(), 0x320000, 4096), "");
}

} // namespace
} // namespace recomp
