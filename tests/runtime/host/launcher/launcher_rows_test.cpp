// The theme texts, the rows of both screens with their values, and the cuts of long texts.
#include "host/launcher/launcher_draw.h"
#include "host/launcher/launcher_loop.h"
#include "host/launcher/launcher_screens.h"
#include "host/launcher/launcher_theme.h"
#include "sys/host_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace recomp;
using Kind = LauncherRow::Kind;
namespace fs = std::filesystem;

// Each text is parsed on its own, and what it leaves out or gets wrong must stay at the default
// instead of failing the whole text.
TEST(LauncherTheme, ThemeTextsSetStyleAndColours) {
    LauncherTheme defaults;
    struct Case {
        std::string_view text;
        LauncherStyle style;
        LauncherColor background;
    };
    // The cases fix these rules: blanks around keys and values are dropped; style values ignore
    // case but keys do not, so "Style" and "Background" do nothing; leading # signs are skipped. A
    // colour has exactly six characters, of which a plus sign may be one: "+12345" reads as
    // 012345, while "-12345" and five or seven digits are refused. A bad later value keeps the
    // earlier colour, and a good one replaces it.
    Case const cases[] = {
        {"", LauncherStyle::Plain, defaults.background},
        {"style=IRON", LauncherStyle::Iron, defaults.background},
        {" style = Metal ; background = 102030 ", LauncherStyle::Metal, {0x10, 0x20, 0x30}},
        {"Style=iron;Background=102030", LauncherStyle::Plain, defaults.background},
        {"style=wood", LauncherStyle::Plain, defaults.background},
        {"background=###a0B0c0", LauncherStyle::Plain, {0xA0, 0xB0, 0xC0}},
        {"background=+12345", LauncherStyle::Plain, {0x01, 0x23, 0x45}},
        {"background=-12345", LauncherStyle::Plain, defaults.background},
        {"background=123", LauncherStyle::Plain, defaults.background},
        {"background=12345", LauncherStyle::Plain, defaults.background},
        {"background=12345g", LauncherStyle::Plain, defaults.background},
        {"background=1234567", LauncherStyle::Plain, defaults.background},
        {"background;background=010203;=;style", LauncherStyle::Plain, {1, 2, 3}},
        {"background=010203;background=zz;background=040506", LauncherStyle::Plain, {4, 5, 6}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        auto theme = parse_launcher_theme(test.text);
        EXPECT_EQ(theme.style, test.style);
        EXPECT_EQ(theme.background, test.background);
        // No text names the panel, so any change here would mean that one key had leaked into
        // another.
        EXPECT_EQ(theme.panel, defaults.panel);
    }
}

TEST(LauncherTheme, ColourArithmeticSaturates) {
    // Each channel stops at 0 by itself: 5 - 12 and 12 - 12 both give 0, and 200 - 12 gives 188.
    EXPECT_EQ(darker({5, 12, 200}, 12), (LauncherColor{0, 0, 188}));
    // The upper end is 255: 250 + 110 stops there, 145 + 110 just reaches it, and 100 + 110 stays
    // at 210.
    EXPECT_EQ(lighter({250, 100, 145}, 110), (LauncherColor{255, 210, 255}));
}

TEST(LauncherText, EveryCharacterIsOneGlyph) {
    struct Case {
        std::string_view text, bytes;
        float width;
    };
    // A glyph is 8 wide, so 7 characters give 56. A character outside printable ASCII becomes one
    // "?" however many bytes it has: the accented letter takes two bytes and the tab one, which
    // makes 8 glyphs and 64. The third text has 3 + 4 bytes but two glyphs, hence 16.
    Case const cases[] = {
        {"Plain ~", "Plain ~", 56},
        {"caf\xc3\xa9\ttab", "caf??tab", 64},
        {"\xe2\x82\xac\xf0\x9f\x8e\xae", "??", 16},
        {"\x7f", "?", 8},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.bytes);
        EXPECT_EQ(printable_ascii_bytes(test.text), test.bytes);
        EXPECT_EQ(launcher_text_width(test.text), test.width);
    }
}

TEST(LauncherText, FolderLinesSplitAtASeparator) {
    // The separator sits at position 39 and stays at the end of the first line, which gets 40
    // characters and leaves 20 for the second.
    std::string sixty = std::string(39, 'a') + "\\" + std::string(20, 'b');
    auto lines = folder_lines(sixty);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], sixty.substr(0, 40));
    EXPECT_EQ(lines[1], std::string(20, 'b'));

    // Over 96: "..." and the last 93, which leaves only position 47 to split after.
    std::string long_path;
    // Twelve pieces make 108 characters, and the x's below fill up to 120.
    for (int i = 0; i < 12; ++i)
        long_path += fmt::format("/folder{:02}", i); // 9 characters each
    long_path += std::string(120 - long_path.size(), 'x');
    // The cut begins at 120 - 93 = 27, the start of "/folder03". Both lines hold at most 48
    // characters, so 96 can only be divided 48 to 48, even though separators stand at 21, 30 and
    // 39. The second line then begins with "/folder08".
    std::string kept = "..." + long_path.substr(120 - 93);
    EXPECT_EQ(folder_lines(long_path),
              (std::vector<std::string>{kept.substr(0, 48), kept.substr(48)}));

    // Seventy: separators at 10 and 30 and 60; only 21..47 may split, so after 30.
    std::string seventy = std::string(10, 'a') + "/" + std::string(19, 'b') + "/" +
                          std::string(29, 'c') + "/" + std::string(9, 'd');
    // Splitting after 10 would leave 59 characters for the second line, and splitting after 60
    // would put 61 on the first. After 30 the lines have 31 and 39.
    EXPECT_EQ(folder_lines(seventy),
              (std::vector<std::string>{seventy.substr(0, 31), seventy.substr(31)}));

    // Without a separator in reach the split comes after position 47; short paths stay whole.
    lines = folder_lines(std::string(90, 'z'));
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(48, 'z'), std::string(42, 'z')}));
    EXPECT_EQ(folder_lines(std::string(48, 'q')), std::vector<std::string>{std::string(48, 'q')});
    // Characters, not bytes: 48 accented letters are one line.
    std::string accented;
    // Adds two bytes each time, 96 in all, so a limit counted in bytes would split this text.
    for (int i = 0; i < 48; ++i)
        accented += "\xc3\xa9";
    EXPECT_EQ(folder_lines(accented).size(), 1u);
}

TEST(LauncherText, StatusAndDiscNamesAreCut) {
    // 37 characters are one over the status limit of 36. The cut takes them from the front: three
    // dots and the last 33 make 36 again.
    std::string status37 = std::string(4, 's') + std::string(33, 't');
    EXPECT_EQ(cut_status_text(status37), "..." + std::string(33, 't'));
    EXPECT_EQ(cut_status_text(std::string(36, 'u')), std::string(36, 'u'));
    // Disc names are cut at the end instead. The limit is 28, so 29 characters become the first 25
    // and three dots.
    EXPECT_EQ(cut_disc_name(std::string(29, 'd')), std::string(25, 'd') + "...");
    EXPECT_EQ(cut_disc_name(std::string(28, 'd')), std::string(28, 'd'));
}

recomp::ProgramOption const options[] = {{"--nocd", 0x500000, "No disc"}};
recomp::RendererEntry const renderers[] = {{"-glide", "Glide"}, {"-soft", "Software"}};
recomp::LanguageEntry const languages[] = {{"-en", "English"}, {"-de", "Deutsch"}};
recomp::ModEntry const mods[] = {{"wide", "Wide screen", false, false},
                                 {"fast", "Fast loading", true, true}};

// The tables are at namespace scope, so they outlive every descriptor returned from here. Tests
// rely on their order: renderer 1 is the software one, and language 1 is "Deutsch".
ProgramDescriptor full_profile() {
    ProgramDescriptor program{};
    program.title = "Velmar";
    program.options = options;
    program.renderers = renderers;
    program.languages = languages;
    program.mods = mods;
    return program;
}

TEST(LauncherRows, BothScreensOfAFullProfile) {
    auto program = full_profile();
    // The last argument picks the screen: false for the first, true for the advanced one. Row
    // order is part of the comparison. Switch and Mod rows carry the index of their table row.
    EXPECT_EQ(build_launcher_rows(program, "/nowhere", false),
              (std::vector<LauncherRow>{{Kind::Folder},
                                        {Kind::File},
                                        {Kind::Scale},
                                        {Kind::Display},
                                        {Kind::Language},
                                        {Kind::Switch, 0},
                                        {Kind::Mod, 0},
                                        {Kind::SkipLauncher},
                                        {Kind::Hotkeys},
                                        {Kind::Advanced},
                                        {Kind::Start},
                                        {Kind::Quit}}));
    // The second mod keeps its table index 1 here although it is the only mod on this screen, so
    // the index still finds the right flag in mod_flags.
    EXPECT_EQ(build_launcher_rows(program, "/nowhere", true),
              (std::vector<LauncherRow>{
                  {Kind::Drawing}, {Kind::Renderer}, {Kind::Mod, 1}, {Kind::Back}}));

    // This game's profile: no glide, one language, nothing advanced, so no Advanced row.
    ProgramDescriptor plain{};
    // With empty tables the Scale, Language, Switch and Mod rows go as well; the other rows keep
    // their order.
    EXPECT_EQ(build_launcher_rows(plain, "/nowhere", false),
              (std::vector<LauncherRow>{{Kind::Folder},
                                        {Kind::File},
                                        {Kind::Display},
                                        {Kind::SkipLauncher},
                                        {Kind::Hotkeys},
                                        {Kind::Start},
                                        {Kind::Quit}}));
    // A Mod row's name includes the index, which tells several mods apart in a failure message; a
    // row of which there is one has the bare kind.
    EXPECT_EQ(row_name({Kind::Mod, 1}), "Mod(1)");
    EXPECT_EQ(row_name({Kind::SkipLauncher}), "SkipLauncher");
}

TEST(LauncherRows, ValueTexts) {
    auto program = full_profile();
    LaunchChoices choices;
    // Scale multiplies 640 x 480, so 4 must read as 2560 x 1920 below.
    choices.scale = 4;
    choices.option_flags = {true};
    choices.mod_flags = {false, true};
    choices.language = 1;
    choices.renderer = 0;
    struct Case {
        LauncherRow row;
        // Empty means that the row shows no value at all, as with Start and Folder, which is not
        // the same as an empty text.
        std::optional<std::string> value;
    };
    // Display, Drawing, Files and SkipLauncher are not set above, so their texts also pin down the
    // defaults of LaunchChoices.
    Case const cases[] = {
        {{Kind::Scale}, "< 2560 x 1920 >"},    {{Kind::Drawing}, "< GPU (OpenGL) >"},
        {{Kind::Display}, "< Window >"},       {{Kind::Renderer}, "< Glide >"},
        {{Kind::Language}, "< Deutsch >"},     {{Kind::Switch, 0}, "< On >"},
        {{Kind::Mod, 0}, "< Off >"},           {{Kind::Mod, 1}, "< On >"},
        {{Kind::Files}, "< Beside program >"}, {{Kind::SkipLauncher}, "< Off >"},
        {{Kind::Start}, std::nullopt},         {{Kind::Folder}, std::nullopt},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(row_name(test.row));
        EXPECT_EQ(row_value_text(program, test.row, choices), test.value);
    }
    // The software renderer has no scale or drawing choice; an index past the table no name.
    choices.renderer = 1;
    EXPECT_EQ(row_value_text(program, {Kind::Scale}, choices), std::nullopt);
    EXPECT_EQ(row_value_text(program, {Kind::Drawing}, choices), std::nullopt);
    // The table has rows 0 and 1, so 2 is the first index past its end.
    choices.renderer = 2;
    EXPECT_EQ(row_value_text(program, {Kind::Renderer}, choices), std::nullopt);
}

TEST(LauncherDialogs, StartFoldersEndInTheSeparator) {
    // The process id in the name keeps test runs at the same time out of each other's folders.
    auto folder = fs::temp_directory_path() / fmt::format("launcher-location-{}", getpid());
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "file.iso") << "x";
    // canonical needs an existing path, so this comes after the folder is made. It also resolves
    // links, which matters where the temporary folder is itself reached through one.
    std::string base = sys::path_text(fs::canonical(folder));
    EXPECT_EQ(launcher_default_location(sys::path_text(folder)), base + "/");
    // A separator already at the end is not doubled.
    EXPECT_EQ(launcher_default_location(sys::path_text(folder / "sub") + "/"), base + "/sub/");
    // A file leads to the folder that holds it.
    EXPECT_EQ(launcher_default_location(sys::path_text(folder / "file.iso")), base + "/");
    // The length 3 is needed to get the zero byte into the string; without it the text would end
    // after "a". A path with such a byte gives no location.
    EXPECT_EQ(launcher_default_location(std::string("a\0b", 3)), std::nullopt);
    // EXPECT does not leave the test on a failure, so this clean-up is still reached.
    fs::remove_all(folder);
}

TEST(LauncherDialogs, CallbacksKeepTheLastPickAndIgnoreCancels) {
    // The lists end in a null pointer, as SDL passes them to dialog callbacks.
    char const* first[] = {"/games/one", nullptr};
    char const* second[] = {"/games/two", "/games/three", nullptr};
    char const* cancelled[] = {"", nullptr};
    char const* none[] = {nullptr};
    folder_picked_callback(nullptr, first, 0);
    folder_picked_callback(nullptr, second, 0);
    // An empty first entry, an empty list and a null list must all leave the earlier pick in
    // place.
    folder_picked_callback(nullptr, cancelled, 0);
    folder_picked_callback(nullptr, none, 0);
    folder_picked_callback(nullptr, nullptr, 0);
    // The later pick replaces the earlier one, and only the first entry of its list counts. Taking
    // empties the slot, so the next take finds nothing. The disc slot is separate and saw none of
    // this.
    EXPECT_EQ(picked_path_slot().take(), "/games/two");
    EXPECT_EQ(picked_path_slot().take(), std::nullopt);
    EXPECT_EQ(picked_disc_slot().take(), std::nullopt);

    // The byte ff never occurs in valid UTF-8. It comes out as the replacement character U+FFFD,
    // which is the three bytes ef bf bd.
    char const* invalid[] = {"/games/\xff", nullptr};
    disc_picked_callback(nullptr, invalid, 0);
    EXPECT_EQ(picked_disc_slot().take(), "/games/\xef\xbf\xbd");
}

TEST(LauncherDialogs, ADialogThreadStoresWhileTheLoopTakes) {
    // The path is destroyed after each pass, so the slot has to keep its own copy of the text, not
    // the pointer.
    std::thread dialog([] {
        for (int i = 0; i < 200; ++i) {
            std::string path = fmt::format("/games/{}", i);
            char const* list[] = {path.c_str(), nullptr};
            disc_picked_callback(nullptr, list, 0);
        }
    });
    std::optional<std::string> last;
    for (int i = 0; i < 200; ++i) {
        // The slot holds one path, so the loop may miss some that were overwritten or find it
        // empty. Only a real pick may change last.
        if (auto taken = picked_disc_slot().take())
            last = taken;
    }
    // After the join the 200th store has surely happened. Either the loop already took it, and
    // last has it, or it is still in the slot for one more take.
    dialog.join();
    if (auto taken = picked_disc_slot().take())
        last = taken;
    EXPECT_EQ(last, "/games/199");
}

} // namespace
