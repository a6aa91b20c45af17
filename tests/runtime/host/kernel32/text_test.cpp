/*
 * Checks the character classes, case mapping, string functions, comparison, code conversions and
 * locale answers of the emulated kernel32. Expected byte properties come from a Python script, the
 * rest from tables in the tests. Input is placed at fixed guest addresses, a handler is called,
 * and the answer, last error and output are compared. Several tests also pass huge counts or
 * ranges near the top of the 32-bit space and use the allocation recorder to prove that the host
 * never takes a buffer of that size.
 */
#include "handler_fixture.h"

#include "host/kernel32/kernel32.h"
#include "largest_allocation.h"

#include <cstdio>

namespace recomp {
namespace {

// The three areas are 0x800 bytes apart, enough for the 256 bytes or 512 bytes of units that the
// tests here place in them. Longer runs use addresses of their own.
constexpr uint32_t source = 0x00100000;
constexpr uint32_t second = 0x00100800;
constexpr uint32_t destination = 0x00101000;

class Text : public testing::HandlerTest {
protected:
    // Writes just the units given, so a caller that needs a terminator must list the 0 itself.
    void units(uint32_t address, std::initializer_list<uint16_t> values) {
        for (uint16_t value : values) {
            write_u16(context, address, value);
            address += 2;
        }
    }
};

// One row of the script's output: seven yes-or-no properties, then three mapped byte values. The
// fields are int because fscanf reads them with %d.
struct ByteFacts {
    int upper, lower, digit, space, alpha, xdigit, punct, to_upper, to_lower, latin1_lower;
};

// Runs the script through a pipe and collects one row per byte value, so a row's index is the byte
// it describes. A failed expectation here doesn't stop the caller.
std::vector<ByteFacts> python_byte_facts() {
    std::vector<ByteFacts> facts;
    FILE* oracle = popen("python3 " LATIN1_ORACLE, "r");
    EXPECT_NE(oracle, nullptr);
    ByteFacts f{};
    // Stops at the end of the output or at the first row without ten numbers, which then shows as
    // a wrong row count.
    while (oracle &&
           fscanf(oracle, "%d %d %d %d %d %d %d %d %d %d", &f.upper, &f.lower, &f.digit, &f.space,
                  &f.alpha, &f.xdigit, &f.punct, &f.to_upper, &f.to_lower, &f.latin1_lower) == 10)
        facts.push_back(f);
    if (oracle) {
        EXPECT_EQ(pclose(oracle), 0);
    }
    EXPECT_EQ(facts.size(), 256u);
    return facts;
}

TEST_F(Text, ClassesAndCaseAgreeWithPythonsByteMethods) {
    auto facts = python_byte_facts();
    // Checked again as an assertion, since the loops below index all 256 rows and would run past a
    // short table.
    ASSERT_EQ(facts.size(), 256u);
    for (uint32_t b = 0; b < 256; ++b)
        write_u8(context, source + b, static_cast<uint8_t>(b));
    EXPECT_EQ(k32("GetStringTypeA", {1033, 1, source, 256, destination}), 1u);
    EXPECT_EQ(esp_rise, 24u);
    for (uint32_t b = 0; b < 256; ++b) {
        const auto& f = facts[b];
        // Bit 0x200 is set for every byte, and each property adds its own. 'A' is upper case, a
        // hex digit and a letter: 0x200 + 0x001 + 0x080 + 0x100 = 0x381. A tab is a space and a
        // control character: 0x228.
        uint16_t expected = 0x200;
        expected |= f.upper ? 0x001 : 0;
        expected |= f.lower ? 0x002 : 0;
        expected |= f.digit ? 0x004 : 0;
        expected |= f.space ? 0x008 : 0;
        expected |= f.punct ? 0x010 : 0;
        expected |= (b < 0x20 || b == 0x7F) ? 0x020 : 0;
        expected |= b == 0x20 ? 0x040 : 0;
        expected |= f.xdigit ? 0x080 : 0;
        expected |= f.alpha ? 0x100 : 0;
        EXPECT_EQ(read_u16(context, destination + 2 * b), expected) << "byte " << b;
    }

    // 0x200 maps to upper case and 0x100 to lower. With both set, upper case wins, so the third
    // pair uses column 0 again.
    for (auto [flags, column] :
         {std::pair{0x200u, 0}, std::pair{0x100u, 1}, std::pair{0x300u, 0}}) {
        EXPECT_EQ(k32("LCMapStringA", {1033, flags, source, 256, destination, 256}), 256u);
        for (uint32_t b = 0; b < 256; ++b) {
            int expected = column == 0 ? facts[b].to_upper : facts[b].to_lower;
            EXPECT_EQ(read_u8(context, destination + b), expected)
                << "byte " << b << " flags " << flags;
        }
    }

    // Case-blind comparison lowers the Latin-1 capitals as Unicode does.
    for (uint32_t b = 1; b < 256; ++b) {
        text(source, std::string(1, static_cast<char>(b)));
        text(second, std::string(1, static_cast<char>(facts[b].latin1_lower)));
        EXPECT_EQ(k32("CompareStringA", {1033, 1, source, 0xFFFFFFFF, second, 0xFFFFFFFF}), 2u)
            << "byte " << b;
    }
}

TEST_F(Text, StringFunctions) {
    // The literal is split because a hex escape takes every hex digit that follows, and 'e' is
    // one.
    text(source, "Gr\xF6\xDF"
                 "e");
    EXPECT_EQ(k32("lstrlenA", {source}), 5u);
    EXPECT_EQ(k32("lstrlenA", {0}), 0u);
    text(destination, "\xE4");
    EXPECT_EQ(k32("lstrcatA", {destination, source}), destination);
    EXPECT_EQ(string_at(destination), "\xE4Gr\xF6\xDF"
                                      "e");
    EXPECT_EQ(k32("lstrcpyA", {destination, source}), destination);
    EXPECT_EQ(string_at(destination), "Gr\xF6\xDF"
                                      "e");
    text(source, "abcdef");
    // The target starts inside the source. A plain forward byte copy would overwrite the
    // terminator before reaching it and keep repeating "ab".
    EXPECT_EQ(k32("lstrcpyA", {source + 2, source}), source + 2);
    EXPECT_EQ(string_at(source), "ababcdef") << "overlap copies the source as it stood";

    struct Compare {
        std::string_view a;
        uint32_t a_count;
        std::string_view b;
        uint32_t b_count, flags, answer;
    };
    // Answers are 1 for less, 2 for equal and 3 for greater, and a count of 0xFFFFFFFF means up to
    // the terminator. In the last row count 3 takes in the terminator of "ab", so that side is
    // longer and greater.
    const Compare compares[] = {
        {"ABC", 0xFFFFFFFF, "abc", 0xFFFFFFFF, 1, 2},
        {"ABC", 0xFFFFFFFF, "abc", 0xFFFFFFFF, 0, 1},
        {"abc", 0xFFFFFFFF, "ab", 0xFFFFFFFF, 0, 3},
        {"\xC4", 0xFFFFFFFF, "\xE4", 0xFFFFFFFF, 1, 2},
        {"abcdef", 3, "abc", 0xFFFFFFFF, 0, 2},
        {"ab", 3, "ab", 2, 0, 3},
    };
    for (const auto& c : compares) {
        text(source, c.a);
        text(second, c.b);
        EXPECT_EQ(k32("CompareStringA", {1033, c.flags, source, c.a_count, second, c.b_count}),
                  c.answer)
            << c.a << " " << c.b;
    }
    // -1 is the only negative count accepted. -2 fails with answer 0 and error 87, invalid
    // parameter.
    EXPECT_EQ(k32("CompareStringA", {1033, 0, source, 0xFFFFFFFE, second, 1}), 0u);
    EXPECT_EQ(host.last_error, 87u);
}

// The counts are the guest's: a comparison reads what it compares, in pieces, and never asks the
// host for a buffer of the count's size.
TEST_F(Text, CompareStringReadsOnlyWhatItCompares) {
    // The largest positive count, the count for a terminated string, and an address with just
    // three bytes left below 2^32.
    constexpr uint32_t huge = 0x7FFFFFFF, to_nul = 0xFFFFFFFF, top = 0xFFFFFFFD;
    std::string long_small(5000, 'a'), long_capital(5000, 'A');
    struct Case {
        std::string_view a;
        uint32_t a_count;
        std::string_view b;
        uint32_t b_count, flags, answer;
    };
    const std::string long_a = long_small + "B", long_b = long_capital + "b";
    // Memory after the text is zero and a counted zero is compared like any byte, so "abc" up to
    // its terminator is less than "abc" with a huge count. In the first row the difference at the
    // third byte ends the comparison long before the count.
    const Case cases[] = {
        {"abc", huge, "abd", huge, 0, 1},
        {"abc", to_nul, "abc", huge, 0, 1},
        {"abd", huge, "abc", to_nul, 0, 3},
        // Runs longer than a piece, equal but for letter case, differing after the first piece.
        {long_a, to_nul, long_b, to_nul, 1, 2},
        {long_a, to_nul, long_b, to_nul, 0, 3},
        {long_a, 5000, long_b, 5000, 1, 2},
        {long_a, 5001, long_small, to_nul, 0, 3},
    };
    constexpr uint32_t first_at = 0x00104000, second_at = 0x0010C000;
    for (const auto& c : cases) {
        // Clears the text of earlier rows, which a huge count would otherwise read.
        fill_guest(context, first_at, 0, 0x4000);
        fill_guest(context, second_at, 0, 0x4000);
        text(first_at, c.a);
        text(second_at, c.b);
        // Reset after the inputs are placed, so that the strings this test built earlier don't
        // count.
        testing::reset_largest_allocation();
        EXPECT_EQ(k32("CompareStringA", {1033, c.flags, first_at, c.a_count, second_at, c.b_count}),
                  c.answer)
            << c.a.substr(0, 8) << " " << c.a_count << " " << c.b.substr(0, 8) << " " << c.b_count;
        EXPECT_LT(testing::largest_allocation(), 0x10000u);
    }
    // A run that reaches the top of the guest space ends there.
    text(top, "xy");
    // Replaces the last byte of the space, leaving "xyz" with no terminator. The huge count is cut
    // to those three bytes and matches. Against four counted bytes the run is one short, hence
    // less.
    write_u8(context, 0xFFFFFFFF, 'z');
    text(source, "xyz");
    testing::reset_largest_allocation();
    EXPECT_EQ(k32("CompareStringA", {1033, 0, top, huge, source, to_nul}), 2u);
    EXPECT_EQ(k32("CompareStringA", {1033, 0, top, to_nul, source, 4}), 1u);
    EXPECT_LT(testing::largest_allocation(), 0x10000u);
}

TEST_F(Text, ConversionsFailWhenTheDestinationIsShort) {
    text(source, "abc");
    struct Case {
        std::string_view function;
        uint32_t count, destination_count, answer, error;
        std::string written;
    };
    // A destination count of 0 asks for the needed size and writes nothing. A count of 2 is too
    // small for the 4 needed, so the answer is 0 with error 122. Count -1 includes the terminator,
    // while an explicit 2 converts two characters and adds none.
    const Case cases[] = {
        {"MultiByteToWideChar", 0xFFFFFFFF, 0, 4, 0, ""},
        {"MultiByteToWideChar", 0xFFFFFFFF, 2, 0, 122, ""},
        {"MultiByteToWideChar", 0xFFFFFFFF, 4, 4, 0, std::string("a\0b\0c\0\0\0", 8)},
        {"MultiByteToWideChar", 2, 2, 2, 0, std::string("a\0b\0", 4)},
        {"LCMapStringA", 0xFFFFFFFF, 0, 4, 0, ""},
        {"LCMapStringA", 0xFFFFFFFF, 2, 0, 122, ""},
        {"LCMapStringA", 0xFFFFFFFF, 4, 4, 0, std::string("ABC\0", 4)},
    };
    for (const auto& c : cases) {
        fill_guest(context, destination, 0x7E, 16);
        host.last_error = 0;
        // Both functions take their arguments in the same order, so one call serves both. Only the
        // mapping needs a flag, upper case.
        uint32_t flags = c.function == "LCMapStringA" ? 0x200 : 0;
        EXPECT_EQ(k32(c.function, {0, flags, source, c.count, destination, c.destination_count}),
                  c.answer)
            << c.function << " " << c.destination_count;
        EXPECT_EQ(host.last_error, c.error);
        EXPECT_EQ(bytes_at(destination, c.written.size()), c.written);
        // The byte after the expected output must keep its filler. For queries and failures that
        // is the very first byte.
        EXPECT_EQ(read_u8(context, destination + static_cast<uint32_t>(c.written.size())), 0x7Eu);
    }

    // 0x20AC is written as 0xAC, its low byte. Two characters and the terminator need 3 bytes, so
    // a room of 2 fails.
    units(source, {0x20AC, 0x0041, 0});
    EXPECT_EQ(k32("WideCharToMultiByte", {0, 0, source, 0xFFFFFFFF, destination, 0, 0, 0}), 3u);
    EXPECT_EQ(k32("WideCharToMultiByte", {0, 0, source, 0xFFFFFFFF, destination, 2, 0, 0}), 0u);
    EXPECT_EQ(host.last_error, 122u);
    EXPECT_EQ(k32("WideCharToMultiByte", {0, 0, source, 0xFFFFFFFF, destination, 3, 0, 0}), 3u);
    EXPECT_EQ(bytes_at(destination, 3), std::string("\xAC"
                                                    "A\0",
                                                    3));
    EXPECT_EQ(esp_rise, 36u);

    // 0xDF has no capital that fits in one unit, so it stays as it is.
    units(source, {'a', 0xDF, 'Z', 0x3A9, 0});
    EXPECT_EQ(k32("LCMapStringW", {0, 0x200, source, 0xFFFFFFFF, destination, 5}), 5u);
    EXPECT_EQ(read_u16(context, destination), 'A');
    EXPECT_EQ(read_u16(context, destination + 2), 0xDFu);
    EXPECT_EQ(read_u16(context, destination + 6), 0x3A9u) << "units above 0xFF pass unchanged";
    EXPECT_EQ(k32("LCMapStringW", {0, 0x100, source, 3, destination, 2}), 0u);
    EXPECT_EQ(host.last_error, 122u);

    units(source, {'A', '1', 0x3A9, 0});
    // The wide form has no locale argument, so the class type comes first. '1' is defined, a digit
    // and a hex digit: 0x200 + 0x004 + 0x080 = 0x284.
    EXPECT_EQ(k32("GetStringTypeW", {1, source, 0xFFFFFFFF, destination}), 1u);
    EXPECT_EQ(read_u16(context, destination), 0x381u);
    EXPECT_EQ(read_u16(context, destination + 2), 0x284u);
    EXPECT_EQ(read_u16(context, destination + 4), 0x200u);
    EXPECT_EQ(read_u16(context, destination + 6), 0x220u) << "-1 counts the terminator";
}

TEST_F(Text, ConversionsReadTheirSourceInPieces) {
    constexpr uint32_t long_source = 0x00104000, long_destination = 0x00108000, length = 10000;
    std::string bytes;
    // Alternates lower-case letters with bytes from 0xC0 up. None of them is zero, so the
    // terminated run really is 10000 bytes long.
    for (uint32_t i = 0; i < length; ++i)
        bytes += static_cast<char>(i % 2 ? 'a' + i % 26 : 0xC0 + i % 32);
    text(long_source, bytes);

    // A size query answers the count without reading, however large it is; a run of 16-bit
    // units is cut at the top of the guest space.
    constexpr uint32_t units_to_top = (0x100000000ull - long_source) / 2;
    testing::reset_largest_allocation();
    EXPECT_EQ(k32("MultiByteToWideChar", {0, 0, long_source, 0x7FFFFFFF, long_destination, 0}),
              0x7FFFFFFFu);
    EXPECT_EQ(k32("LCMapStringA", {0, 0, long_source, 0x7FFFFFFF, long_destination, 0}),
              0x7FFFFFFFu);
    EXPECT_EQ(k32("LCMapStringW", {0, 0, long_source, 0x7FFFFFFF, long_destination, 0}),
              units_to_top);
    EXPECT_EQ(
        k32("WideCharToMultiByte", {0, 0, long_source, 0x7FFFFFFF, long_destination, 0, 0, 0}),
        units_to_top);
    EXPECT_LT(testing::largest_allocation(), 0x10000u);

    // A run longer than a piece converts whole.
    EXPECT_EQ(k32("LCMapStringA", {0, 0x200, long_source, 0xFFFFFFFF, long_destination, 20000}),
              length + 1);
    std::string upper = bytes;
    // Only a to z change, as the upper-case flag is expected to leave the bytes from 0xC0 to 0xDF
    // alone.
    for (char& c : upper)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
    EXPECT_EQ(bytes_at(long_destination, length + 1), upper + std::string(1, '\0'));
    EXPECT_EQ(k32("MultiByteToWideChar", {0, 0, long_source, length, long_destination, length}),
              length);
    // Gathered into one flag, so a broken conversion reports one failure instead of thousands. The
    // cast to uint8_t keeps bytes above 0x7F from becoming negative.
    bool widened = true;
    for (uint32_t i = 0; i < length; ++i)
        widened = widened &&
                  read_u16(context, long_destination + 2 * i) == static_cast<uint8_t>(bytes[i]);
    EXPECT_TRUE(widened);
    // The recorder was last reset before the size queries, so this bound covers the conversions as
    // well as the test's own strings of about 10000 bytes.
    EXPECT_LT(testing::largest_allocation(), 0x10000u);
}

TEST_F(Text, CountedRangesStayInsideTheGuestSpace) {
    // A run that starts near the top is cut at 2^32 instead of reaching past the reservation.
    write_u8(context, 0xFFFFFFFE, 'x');
    write_u8(context, 0xFFFFFFFF, 'y');
    EXPECT_EQ(k32("MultiByteToWideChar", {0, 0, 0xFFFFFFFE, 0x7FFFFFFF, destination, 0}), 2u);
    fill_guest(context, destination, 0x7E, 16);
    // Only 2 of the 100 bytes exist, so two class words are written and the third keeps its
    // filler. 'y' gives 0x200 + 0x100 + 0x002 = 0x302.
    EXPECT_EQ(k32("GetStringTypeA", {0, 1, 0xFFFFFFFE, 100, destination}), 1u);
    EXPECT_EQ(read_u16(context, destination + 2), 0x302u);
    EXPECT_EQ(read_u16(context, destination + 4), 0x7E7Eu);
    // 0x80000000 is negative as a signed count and isn't -1, so it is refused instead of being
    // cut.
    EXPECT_EQ(k32("MultiByteToWideChar", {0, 0, source, 0x80000000, destination, 0}), 0u);
    EXPECT_EQ(host.last_error, 87u);
}

TEST_F(Text, LocaleAnswers) {
    EXPECT_EQ(k32("GetACP", {}), 1252u);
    EXPECT_EQ(k32("GetOEMCP", {}), 437u);
    EXPECT_EQ(k32("GetUserDefaultLCID", {}), 1033u);
    EXPECT_EQ(esp_rise, 4u);
    EXPECT_EQ(k32("GetSystemDefaultLangID", {}), 1033u);
    // Locale details aren't supplied: the answer is 0 and the game finds error 1 through
    // GetLastError.
    EXPECT_EQ(k32("GetLocaleInfoA", {1033, 1, destination, 10}), 0u);
    EXPECT_EQ(k32("GetLastError", {}), 1u);
    EXPECT_EQ(k32("IsValidCodePage", {65001}), 1u);
}

} // namespace
} // namespace recomp
