// The formatter of wsprintfA and wvsprintfA: against the host's snprintf wherever the two agree,
// then its own rules where they differ, then the 1,024-byte limit.
#include "window_fixture.h"

#include <cstdio>
#include <variant>

namespace recomp {
namespace {

class Wsprintf : public testing::WindowTest {
protected:
    // The three areas must not run into each other: a format text has 0x1000 bytes before it
    // reaches out. The longest here, 2,000 characters and "%d", takes 2,003 with its terminator.
    static constexpr uint32_t out = scratch + 0x1000;
    static constexpr uint32_t format_at = scratch;
    static constexpr uint32_t strings_at = scratch + 0x4000;

    // A conversion's argument: a number, or a text that goes into guest memory.
    using Argument = std::variant<uint32_t, std::string>;

    // wsprintfA(out, format, arguments...) through its handler; answers the text written and
    // checks the count against it.
    std::string format(std::string_view text, const std::vector<Argument>& arguments) {
        put_text(format_at, text);
        std::vector<uint32_t> words{out, format_at};
        uint32_t next_string = strings_at;
        for (const auto& argument : arguments) {
            if (const auto* number = std::get_if<uint32_t>(&argument)) {
                words.push_back(*number);
                continue;
            }
            const auto& string = std::get<std::string>(argument);
            words.push_back(put_text(next_string, string));
            // The extra byte steps over the terminator that put_text writes, so the next text
            // can't overwrite it.
            next_string += uint32_t(string.size()) + 1;
        }
        uint32_t before = ctx().esp;
        // The words go on last to first, which leaves out nearest the return address. call_in
        // can't do this, as it takes a braced list and these words are gathered at run time.
        for (auto it = words.rbegin(); it != words.rend(); ++it)
            push32(ctx(), *it);
        push32(ctx(), return_address);
        uint32_t entry = ctx().esp;
        resolve_import("user32.dll", "wsprintfA")(ctx());
        EXPECT_EQ(ctx().esp - entry, 4u) << "the caller removes the arguments";
        EXPECT_EQ(ctx().return_target, return_address);
        ctx().esp = before;
        std::string written = text_at(out);
        // text_at stops at the first zero byte, so this holds only for output without one; no case
        // here formats a zero character.
        EXPECT_EQ(ctx().eax, written.size()) << text;
        return written;
    }
};

// What the host's snprintf makes of one conversion with one argument of the type its size asks.
std::string host_format(const std::string& text, char conversion, char size, uint32_t value,
                        const std::string& string) {
    char buffer[256];
    if (conversion == 's')
        std::snprintf(buffer, sizeof buffer, text.c_str(), string.c_str());
    else if (conversion == 'c')
        std::snprintf(buffer, sizeof buffer, text.c_str(), int(value));
    else if (conversion == 'd' || conversion == 'i') {
        // A host long may have 64 bits. Going through int32_t first turns 0xFFFFFFFF into -1 at
        // either width, where a direct cast could give 4294967295.
        if (size == 'l')
            std::snprintf(buffer, sizeof buffer, text.c_str(), long(int32_t(value)));
        else
            std::snprintf(buffer, sizeof buffer, text.c_str(), int32_t(value));
    } else if (size == 'l')
        std::snprintf(buffer, sizeof buffer, text.c_str(), (unsigned long)value);
    else
        std::snprintf(buffer, sizeof buffer, text.c_str(), unsigned(value));
    return buffer;
}

TEST_F(Wsprintf, AgreesWithSnprintfOnTheCommonConversions) {
    struct Conversion {
        char conversion;
        std::vector<uint32_t> values;
        bool numeric;
    };
    const Conversion conversions[] = {
        {'d', {0, 7, 42, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFF85}, true},
        {'i', {0, 42, 0x80000000, 0xFFFFFFFF}, true},
        {'u', {0, 42, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF}, true},
        {'x', {0, 0xBEEF, 0xDEADBEEF, 0xFFFFFFFF}, true},
        {'X', {0, 0xBEEF, 0xDEADBEEF, 0xFFFFFFFF}, true},
        {'c', {'A', 'z', '!', ' '}, false},
        {'s', {0, 1, 2}, false},
    };
    const std::string strings[] = {"", "abc", "hello, world"};
    int checked = 0;
    for (const auto& conversion : conversions) {
        for (std::string flags : {"", "-", "0", "-0"}) {
            // The zero flag pads numbers only.
            if (flags.find('0') != std::string::npos && !conversion.numeric)
                continue;
            for (std::string width : {"", "1", "3", "8", "12"}) {
                for (char size : {'\0', 'l', 'h'}) {
                    if (size != '\0' && !conversion.numeric)
                        continue;
                    for (uint32_t value : conversion.values) {
                        // Negative values are left out for the flag "0" alone. With "-0" the minus
                        // wins and the padding is spaces on the right, so both formatters agree
                        // again.
                        bool negative =
                            (conversion.conversion == 'd' || conversion.conversion == 'i') &&
                            int32_t(value) < 0;
                        // Zeros go before the sign here; h would narrow for the host.
                        if (negative && flags == "0")
                            continue;
                        // Up to 0x7FFF a short holds the value unchanged, signed or unsigned, so
                        // the host's narrowing can't show: 42 is compared, 0x7FFFFFFF isn't.
                        if (size == 'h' && value > 0x7FFF)
                            continue;
                        std::string text = "[%" + flags + width;
                        if (size != '\0')
                            text += size;
                        text += conversion.conversion;
                        text += "]";
                        // For %s the values 0, 1 and 2 pick "", "abc" and "hello, world"; the
                        // other conversions ignore the string.
                        const std::string& string = strings[value % 3];
                        std::string expected =
                            host_format(text, conversion.conversion, size, value, string);
                        Argument argument = value;
                        if (conversion.conversion == 's')
                            argument = string;
                        EXPECT_EQ(format(text, {argument}), expected) << text << " " << value;
                        ++checked;
                    }
                }
            }
        }
    }
    // The tables give 1,160 comparisons, so a skip condition that drops far too many fails here
    // instead of passing unnoticed.
    EXPECT_GT(checked, 500);

    // Several conversions in a row take their arguments in order; %% takes none.
    char expected[128];
    std::snprintf(expected, sizeof expected, "%d|%-6s|%%|%08lX|%c|%5u.", -12, "ab", 0xBEEFul, 'q',
                  7u);
    EXPECT_EQ(format("%d|%-6s|%%|%08lX|%c|%5u.",
                     {uint32_t(-12), std::string("ab"), 0xBEEFu, uint32_t('q'), 7u}),
              expected);
}

TEST_F(Wsprintf, KeepsItsOwnRulesWhereSnprintfDiffers) {
    struct Case {
        std::string_view format;
        std::vector<Argument> arguments;
        std::string expected;
    };
    // Flags such as # and + and a precision are read over without effect, and h doesn't narrow. An
    // unknown letter is dropped and takes no argument, so in "%% %q %d" the 5 goes to %d, yet its
    // width still pads: "%3q|" gives three spaces. The star counts as such a letter, which leaves
    // the d of "%*d" as plain text. A format that ends inside a conversion pads as well, and %c
    // keeps the low byte, 0xE9 of 0x1E9.
    const Case cases[] = {
        {"%05d", {uint32_t(-42)}, "00-42"},
        {"%-05d|", {42u}, "42   |"},
        {"%#x %#X", {255u, 255u}, "ff FF"},
        {"%+d % d", {5u, 5u}, "5 5"},
        {"%.3s", {std::string("abcdef")}, "abcdef"},
        {"%.2d", {5u}, "5"},
        {"%hd %hu", {70000u, 70000u}, "70000 70000"},
        {"%llx", {0x12345u}, "12345"},
        {"a%qb", {}, "ab"},
        {"%3q|", {}, "   |"},
        {"%% %q %d", {5u}, "%  5"},
        {"%*d", {5u}, "d"},
        {"end%", {}, "end"},
        {"x%5", {}, "x     "},
        {"%c", {0x1E9u}, "\xE9"},
        {"%s|", {0u}, "|"},
        {"%d", {0xFFFFFFFFu}, "-1"},
        {"%u", {0xFFFFFFFFu}, "4294967295"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.format, c.arguments), c.expected) << c.format;
}

TEST_F(Wsprintf, NeverWritesPastItsThousandTwentyFourBytes) {
    const std::string long_text(2000, 'x');
    struct Case {
        std::string format;
        std::vector<Argument> arguments;
        char fill;
    };
    // Each case asks for more than 1,023 characters, by text, by width or by both. The widths
    // include the largest 32-bit number and one too big for 64 bits, neither of which may wrap to
    // a short field. In "%1500s" the text is longer than the width, so no padding comes first.
    const Case cases[] = {
        {"%s", {long_text}, 'x'},      {"%5000d", {7u}, ' '},
        {"%-5000d", {7u}, '7'},        {"%05000d", {7u}, '0'},
        {"%4294967295d", {7u}, ' '},   {"%99999999999999999999s", {std::string("y")}, ' '},
        {long_text + "%d", {7u}, 'x'}, {"%1500s", {long_text}, 'x'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.substr(0, 24));
        // The limit is 1,024 bytes, so the last 176 of these 1,200 are a guard that must still
        // read 0xAA afterwards.
        fill_guest(ctx(), out, 0xAA, 1200);
        std::string written = format(c.format, c.arguments);
        ASSERT_EQ(written.size(), 1023u);
        EXPECT_EQ(written[0], c.fill);
        // The search starts at index 1. The left-justified 7 is followed at once by a space, so it
        // answers 1; the other outputs are one repeated character and it finds nothing.
        EXPECT_EQ(written.find_first_not_of(c.fill, 1), c.fill == '7' ? 1 : std::string::npos);
        EXPECT_EQ(read_u8(ctx(), out + 1023), 0);
        for (uint32_t at = 1024; at < 1200; ++at)
            ASSERT_EQ(read_u8(ctx(), out + at), 0xAA) << at;
    }
    // A right-justified field wider than the room left still puts its padding first.
    fill_guest(ctx(), out, 0xAA, 1200);
    // After 1,018 dots five characters fit before the terminator. Width 10 puts seven spaces
    // before "abc", so five spaces are all that is seen; width 7 puts four, which leaves room for
    // the a.
    std::string written = format(std::string(1018, '.') + "%10s", {std::string("abc")});
    EXPECT_EQ(written, std::string(1018, '.') + "     ");
    written = format(std::string(1018, '.') + "%7s", {std::string("abc")});
    EXPECT_EQ(written, std::string(1018, '.') + "    a");
}

TEST_F(Wsprintf, VsprintfTakesItsArgumentsFromTheList) {
    put_text(format_at, "%s=%d%c");
    put_text(strings_at, "level");
    write_u32(ctx(), scratch + 0x3000, strings_at);
    write_u32(ctx(), scratch + 0x3004, 12);
    write_u32(ctx(), scratch + 0x3008, '!');
    // The handler gets the address of three consecutive words, not the arguments themselves. It
    // answers the 9 characters of "level=12!" and removes its own three arguments and the return
    // address, 16 bytes, unlike wsprintfA.
    EXPECT_EQ(user32("wvsprintfA", {out, format_at, scratch + 0x3000}), 9u);
    EXPECT_EQ(esp_rise, 16u);
    EXPECT_EQ(text_at(out), "level=12!");
}

} // namespace
} // namespace recomp
