/*
 * Holds the velmar `program` descriptor to fixed expectations: its texts, release rows, registry
 * defaults, launcher theme, window icon and function tables. Several tests compare against
 * literals, so an intended change to the descriptor must be made here too. Others hand it to
 * group_releases, usable_window_icon and check_game_folder, to show that the data suits the code
 * that consumes it. The descriptor is the only thing the tests share, and the one that needs other
 * data alters a copy.
 */
#include "loader/release.h"
#include "profile.h"
#include "runtime/host/launcher/probe_run.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

using velmar::program;

TEST(Profile, TextsOfThisGame)
{
    EXPECT_EQ(program.title, "Velmar");
    EXPECT_EQ(program.version, "0.62-beta");
    EXPECT_EQ(program.about, "Velmar by the Pellmark: the Windows 95 release (TORK.EXE dated "
                             "1998-03-02) or the German or English DOS release (the Dallow release "
                             "isn't supported)");
    EXPECT_EQ(program.default_command_line, "Velmar\\TORK.EXE");
    EXPECT_EQ(program.cd_volume_label, "VELMAR95VOLUME");
    EXPECT_TRUE(program.options.empty());
    EXPECT_TRUE(program.renderers.empty());
    EXPECT_TRUE(program.languages.empty());
    EXPECT_TRUE(program.mods.empty());
    EXPECT_TRUE(program.cd_tracks.empty());
}

TEST(Profile, TwoReleasesOfOneFileEach)
{
    ASSERT_EQ(program.known_releases.size(), 2u);
    auto const& windows = program.known_releases[0];
    auto const& dos = program.known_releases[1];
    EXPECT_EQ(windows.path, "Velmar/TORK.EXE");
    EXPECT_EQ(windows.description, "Windows 95 release");
    EXPECT_EQ(windows.load_base, 0x400000u);
    EXPECT_TRUE(windows.starts_release);
    EXPECT_EQ(dos.path, "MAV.EXE");
    EXPECT_EQ(dos.description, "DOS release");
    EXPECT_EQ(dos.load_base, 0x1000000u);
    EXPECT_TRUE(dos.starts_release);

    // Both rows set starts_release, so they must come out as two groups: the Windows row alone in
    // the first, and MAV.EXE heading the second.
    auto releases = recomp::group_releases(program.known_releases);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].rows.size(), 1u);
    EXPECT_EQ(releases[1].first().path, "MAV.EXE");
}

TEST(Profile, RegistryDefaults)
{
    std::vector<std::pair<std::string_view, std::string_view>> rows;
    // Pairs of views let the whole table be compared at once. Order counts, and a missing or extra
    // row fails as well.
    for (auto const& row : program.registry_defaults)
        rows.emplace_back(row.full_value_name, row.value);
    std::vector<std::pair<std::string_view, std::string_view>> const expected {
        { "SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths\\War", "C:\\GAME\\Velmar\\" },
        { "SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths\\Cuts", "D:\\" },
        { "SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths\\SeenIntro", "dword:1" },
    };
    EXPECT_EQ(rows, expected);
}

// The launcher reads the theme as key=value pairs with six-digit colours; a typo here would only
// show as a wrong colour.
TEST(Profile, ThemeIsWellFormed)
{
    EXPECT_EQ(program.launcher_theme,
              "style=iron;background=07070c;panel=34343a;selected=4a2622;border=e0301e;"
              "text=e8e4dc;value=ff7a3c;good=9be05a;bad=ff4632;dim=948e86");
    std::set<std::string> keys;
    std::string_view rest = program.launcher_theme;
    // Takes one pair off the front each time round. At first the semicolon is at index 10, so pair
    // is "style=iron" and rest goes on at "background".
    while (!rest.empty()) {
        auto end = rest.find(';');
        auto pair = rest.substr(0, end);
        // The last pair has no semicolon after it. Adding 1 to npos would wrap to 0 and hand back
        // the same text, so the loop would never end without this case.
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
        auto equals = pair.find('=');
        ASSERT_NE(equals, std::string_view::npos) << pair;
        auto key = std::string(pair.substr(0, equals));
        auto value = pair.substr(equals + 1);
        // A repeated key has to be caught here, because the set comparison at the end can't see
        // it.
        EXPECT_TRUE(keys.insert(key).second) << key;
        // The style is a name, so the colour checks below don't apply to it.
        if (key == "style")
            continue;
        ASSERT_EQ(value.size(), 6u) << key;
        // Upper-case digits fail too: FF4632 is refused where ff4632 passes.
        EXPECT_EQ(value.find_first_not_of("0123456789abcdef"), std::string_view::npos) << key;
    }
    EXPECT_EQ(keys, (std::set<std::string> { "style", "background", "panel", "selected", "border",
                                             "text", "value", "good", "bad", "dim" }));
}

TEST(Profile, WindowIconIsADrawnSixtyFourSquare)
{
    // 64 rows of 64 pixels at 4 bytes each make 16384.
    ASSERT_EQ(program.window_icon.size(), 16384u);
    auto icon = recomp::usable_window_icon(program);
    ASSERT_TRUE(icon);
    // Pixels lie row by row with alpha as the fourth byte, so (32, 32) reads byte (32 * 64 + 32) *
    // 4 + 3 = 8323.
    auto alpha = [&](int x, int y) { return (*icon)[(y * 64 + x) * 4 + 3]; };
    // A shield on a clear background: clear corners, an opaque middle, and soft edges between.
    for (auto [x, y] : { std::pair { 0, 0 }, { 63, 0 }, { 0, 63 }, { 63, 63 } })
        EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
    EXPECT_EQ(alpha(32, 32), 255);
    std::set<uint8_t> alphas;
    for (int i = 0; i < 64 * 64; ++i)
        alphas.insert((*icon)[i * 4 + 3]);
    // A hard-edged shape would have just the two values 0 and 255; more than four shows that the
    // edges are blended.
    EXPECT_GT(alphas.size(), 4u);
}

TEST(Profile, IconOfAnyOtherLengthIsNotUsed)
{
    // One byte longer than a usable icon, so that the span of 16385 below still lies inside the
    // buffer.
    std::vector<uint8_t> pixels(16385, 0xFF);
    for (std::size_t length : { 0u, 16383u, 16385u, 4096u }) {
        recomp::ProgramDescriptor other = program;
        other.window_icon = std::span<uint8_t const>(pixels.data(), length);
        EXPECT_FALSE(recomp::usable_window_icon(other)) << length;
    }
}

// Without generated sources there is nothing to run, and start-up says so honestly: the player's
// executable reads as a different version.
TEST(Profile, WithoutGeneratedSourcesEveryFileIsADifferentVersion)
{
    ASSERT_EQ(program.function_tables.size(), 3u); // the overrides come last
    EXPECT_TRUE(program.function_tables[0].empty());
    EXPECT_TRUE(program.function_tables[1].empty());

    auto root = probe::make_temp_folder();
    // An empty file is enough: it exists at the path of the Windows row, and the report then lists
    // it under the different versions.
    probe::write_file(root / "Velmar" / "TORK.EXE", "");
    auto report = recomp::check_game_folder(program, root);
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("\nFrom a different version: Velmar/TORK.EXE\n"), std::string::npos);
    // The closing text contains the title and the about text that the first test pins, so
    // rewording either one means changing this literal as well.
    EXPECT_TRUE(report->ends_with(
        "\nVelmar needs Velmar by the Pellmark: the Windows 95 release (TORK.EXE dated 1998-03-02) "
        "or the German or English DOS release (the Dallow release isn't supported).\n\nPut this "
        "program in the game's folder, or put the game's files in a folder named game beside it, "
        "or start it with the folder as its argument."))
        << *report;
    std::filesystem::remove_all(root);
}

} // namespace
