/*
 * Checks how arguments and environment variables become launch choices, a guest command line, a
 * game folder and a headless or launcher decision, and how a fatal error becomes text. Most bodies
 * walk a table of inputs and expected results. They share one constant program descriptor, and the
 * expected renderer, language and mod results depend on the order of its arrays. Folder tests work
 * in a temporary directory of their own. Tests that set environment variables clear them again,
 * because a leftover value would reach later tests in the same process.
 */
#include "loader/crash_report.h"
#include "loader/start.h"
#include "sys/platform.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace recomp {
namespace {

using namespace std::string_view_literals;
namespace fs = std::filesystem;

using Arguments = std::vector<std::string>;

// An argument's value beats the environment, the result is held to 1 to 6, and 3 is the default. A
// value that doesn't parse is passed over, so a later "--scale=" or the environment still gets its
// turn: "--scale=abc" followed by "--scale=2" gives 2.
TEST(StartArguments, Scale) {
    struct Case {
        Arguments arguments;
        std::optional<std::string> environment;
        uint32_t scale;
    };
    // 4294967295 still fits in 32 bits and is cut to 6, while 4294967296 doesn't parse and gives
    // the default 3. One plus sign is accepted, but two signs or a leading space are not.
    Case const cases[] = {
        {{}, std::nullopt, 3},
        {{"--scale=+4"}, std::nullopt, 4},
        {{"--scale=0"}, std::nullopt, 1},
        {{"--scale=99"}, std::nullopt, 6},
        {{"--scale=abc", "--scale=2"}, std::nullopt, 2},
        {{"--scale=-2"}, std::nullopt, 3},
        {{"--scale=4294967296"}, std::nullopt, 3},
        {{"--scale=4294967295"}, std::nullopt, 6},
        {{"--scale="}, std::nullopt, 3},
        {{"--scale= 4"}, std::nullopt, 3},
        {{"--scale=++4"}, std::nullopt, 3},
        {{"--Scale=4"}, std::nullopt, 3},
        {{}, "5", 5},
        {{}, "x", 3},
        {{}, "+2", 2},
        {{"--scale=4"}, "5", 4},
        {{"--scale=no"}, "5", 5},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(::testing::Message() << (test.arguments.empty() ? "" : test.arguments[0])
                                          << " env " << test.environment.value_or("-"));
        EXPECT_EQ(choose_scale(test.arguments, test.environment), test.scale);
    }
}

// One hyphen doesn't make an option, so "-x" and "-" are taken as folders. A bare "--" is skipped
// like any other double-hyphen argument.
TEST(StartArguments, GameFolderIsTheFirstArgumentThatIsNoDoubleHyphenOption) {
    struct Case {
        Arguments arguments;
        std::optional<std::string> folder;
    };
    Case const cases[] = {
        {{}, std::nullopt}, {{"--play", "--Disc=image.iso"}, std::nullopt}, {{"-x"}, "-x"},
        {{"-"}, "-"},       {{"--play", "folder", "other"}, "folder"},      {{"--", "x"}, "x"},
    };
    for (auto const& test : cases)
        EXPECT_EQ(game_folder_argument(test.arguments), test.folder);
}

constexpr ProgramOption options[] = {{"Fast"sv, 0x500000, "Fast"sv}};
// Renderers and languages are chosen by their position here, so 1 means "-soft" and "-en". An
// argument may give either text of an entry: "--renderer=-SOFT" and "--renderer=software" both
// give 1.
constexpr RendererEntry renderers[] = {{"-gl"sv, "OpenGL"sv}, {"-soft"sv, "Software"sv}};
constexpr LanguageEntry languages[] = {{"-de"sv, "Deutsch"sv}, {"-en"sv, "English"sv}};
// The last field is the mod's state when no argument names it: M starts off and Smooth starts on.
constexpr ModEntry mods[] = {{"M"sv, "M"sv, false}, {"Smooth"sv, "S"sv, true}};
// Either file alone is enough for a folder to be accepted as the game's.
constexpr KnownRelease releases[] = {
    {"Game/TORK.EXE"sv, ""sv, "one"sv, 0x400000, true},
    {"MAV.EXE"sv, ""sv, "two"sv, 0x1000000, true},
};

constexpr ProgramDescriptor program{
    .title = "Test"sv,
    .default_command_line = "Game.exe  -GL\textra -EN"sv,
    .options = options,
    .renderers = renderers,
    .languages = languages,
    .mods = mods,
    .known_releases = releases,
};

// Options that carry free values, such as --disc= and --renderer=, must be spelled in lower case,
// while --FullScreen and --DRAWING=processor count in any case. The first usable --disc or
// --renderer stands, so a.iso beats b.iso. Turning a mod on and then off leaves it off.
TEST(StartArguments, Choices) {
    struct Case {
        Arguments arguments;
        std::string disc;
        bool option, fullscreen, processor;
        uint32_t renderer, language;
        bool mod_m, mod_smooth;
    };
    // "--fullscreen=1" is not the fullscreen switch, and an empty disc value leaves no disc. Mod
    // names ignore case but must match whole, so "M2" doesn't turn on M.
    Case const cases[] = {
        {{}, "", false, false, false, 0, 0, false, true},
        {{"--disc=a.iso", "--disc=b.iso"}, "a.iso", false, false, false, 0, 0, false, true},
        {{"--Disc=a.iso"}, "", false, false, false, 0, 0, false, true},
        {{"--disc="}, "", false, false, false, 0, 0, false, true},
        {{"FAST", "--FullScreen", "--DRAWING=processor"}, "", true, true, true, 0, 0, false, true},
        {{"--fullscreen=1", "--drawing=gpu"}, "", false, false, false, 0, 0, false, true},
        {{"--renderer=software"}, "", false, false, false, 1, 0, false, true},
        {{"--renderer=-SOFT", "--renderer=opengl"}, "", false, false, false, 1, 0, false, true},
        {{"--renderer=none", "--renderer=-gl"}, "", false, false, false, 0, 0, false, true},
        {{"--Renderer=software"}, "", false, false, false, 0, 0, false, true},
        {{"--language=english"}, "", false, false, false, 0, 1, false, true},
        {{"--mod-on=M", "--mod-off=M"}, "", false, false, false, 0, 0, false, true},
        {{"--mod-on=m", "--mod-off=smooth"}, "", false, false, false, 0, 0, true, false},
        {{"--mod-on=M2"}, "", false, false, false, 0, 0, false, true},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(::testing::Message() << (test.arguments.empty() ? "" : test.arguments[0]));
        // Folder and environment scale are handed in directly, so a bare word such as "FAST"
        // doesn't displace the folder, and the scale stays 2 because no case has a --scale
        // argument.
        LaunchChoices choices = choices_from_arguments(program, test.arguments, "folder", "2");
        EXPECT_EQ(choices.folder, "folder");
        EXPECT_EQ(choices.scale, 2u);
        EXPECT_EQ(choices.disc, test.disc);
        // The braces make a vector of one flag; parentheses would take the value as a length.
        EXPECT_EQ(choices.option_flags, std::vector<bool>{test.option});
        EXPECT_EQ(choices.fullscreen, test.fullscreen);
        EXPECT_EQ(choices.processor_3d, test.processor);
        EXPECT_EQ(choices.renderer, test.renderer);
        EXPECT_EQ(choices.language, test.language);
        // Without the outer parentheses the macro would split its arguments at the comma inside
        // the braces.
        EXPECT_EQ(choices.mod_flags, (std::vector<bool>{test.mod_m, test.mod_smooth}));
        EXPECT_FALSE(choices.files_in_pref_folder);
        EXPECT_FALSE(choices.skip_launcher);
    }
}

TEST(StartArguments, GuestCommandLine) {
    // The default line is split at white space, its own renderer and language switches are dropped
    // in any case, and the chosen ones are added at the end: "-GL" and "-EN" go, "-soft" and "-de"
    // come.
    EXPECT_EQ(guest_command_line(program, 1, 0), "Game.exe extra -soft -de");
    EXPECT_EQ(guest_command_line(program, 0, 1), "Game.exe extra -gl -en");
    // An index past the end of its table adds no switch, but the old switches are still dropped.
    EXPECT_EQ(guest_command_line(program, 5, 5), "Game.exe extra");
    // The ideographic space U+3000 separates words like an ordinary space. This descriptor has no
    // tables, so even index 0 is past the end.
    ProgramDescriptor plain{.default_command_line = " Velmar\\TORK.EXE\u3000two\n"sv};
    EXPECT_EQ(guest_command_line(plain, 0, 0), "Velmar\\TORK.EXE two");
    ProgramDescriptor empty{};
    EXPECT_EQ(guest_command_line(empty, 0, 0), "");
}

class CandidateFolders : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/start-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    // Parent folders are created too, so "a/MAV.EXE/x" makes MAV.EXE a folder. The temporary
    // stream closes at the end of its statement, which puts the file on disk before the search.
    void touch(fs::path const& relative) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "x";
    }

    fs::path root;
};

// The order of candidates counts before the order of releases: "b/MAV.EXE" wins over
// "c/Game/TORK.EXE", though TORK.EXE is listed first. Folder and file names are compared without
// regard to case.
TEST_F(CandidateFolders, FirstCandidateHoldingAReleasesFirstFileWins) {
    struct Case {
        std::vector<std::string> files;
        std::string expected; // a candidate's name, or "game" for none
    };
    Case const cases[] = {
        {{}, "game"},
        {{"b/games/tork.exe"}, "game"}, // wrong folder: "Game/TORK.EXE" is needed
        {{"b/game/tork.exe"}, "b"},
        {{"b/GAME/tork.exe"}, "b"},
        {{"a/mav.exe", "b/Game/TORK.EXE"}, "a"},
        {{"b/MAV.EXE", "c/Game/TORK.EXE"}, "b"},
        {{"c/Mav.Exe"}, "c"},
        {{"a/MAV.EXE/x"}, "a"}, // the name alone decides
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.expected);
        // A file left from the previous case could make an earlier candidate win. The candidates
        // themselves need not exist, as in the first case.
        fs::remove_all(root);
        fs::create_directories(root);
        for (auto const& file : test.files)
            touch(file);
        std::vector<fs::path> candidates{root / "a", root / "b", root / "c"};
        std::string expected = test.expected == "game" ? "game" : (root / test.expected).string();
        EXPECT_EQ(find_game_folder(program, candidates), expected);
    }
}

TEST_F(CandidateFolders, SearchOrderEndsWithTheCurrentAndTheExecutablesFolder) {
    auto executable = sys::executable_path();
    ASSERT_TRUE(executable);
    auto folder = executable->parent_path();
    // The AppImage file is never created; just the folder part of its path matters, which gives
    // root / "game" below.
    ASSERT_EQ(sys::set_environment("APPIMAGE", (root / "App.AppImage").string()), std::nullopt);
    auto candidates = candidate_game_folders();
    sys::unset_environment("APPIMAGE");
    std::vector<fs::path> expected{"game", folder / "game", root / "game", ".", folder};
    EXPECT_EQ(candidates, expected);
}

// RECOMP_HEADLESS counts as soon as it is set, even when empty or "0". RECOMP_SCRIPT needs
// something besides white space, and text that isn't valid UTF-8 counts as no script.
TEST(CrashReport, HeadlessRuns) {
    struct Case {
        std::optional<std::string> script;
        std::optional<std::string> headless;
        bool expected;
    };
    Case const cases[] = {
        {std::nullopt, std::nullopt, false}, {std::nullopt, "", true},
        {std::nullopt, "0", true},           {" \t\n", std::nullopt, false},
        {"\u3000", std::nullopt, false},     {"wait:1", std::nullopt, true},
        {"\xff", std::nullopt, false},
    };
    // Both variables are removed first, because an absent variable and an empty one give different
    // answers.
    for (auto const& test : cases) {
        sys::unset_environment("RECOMP_SCRIPT");
        sys::unset_environment("RECOMP_HEADLESS");
        if (test.script)
            sys::set_environment("RECOMP_SCRIPT", *test.script);
        if (test.headless)
            sys::set_environment("RECOMP_HEADLESS", *test.headless);
        EXPECT_EQ(is_headless(), test.expected) << test.script.value_or("-");
        EXPECT_EQ(launcher_wanted({}), !test.expected);
    }
    // A headless setting would make launcher_wanted false by itself and hide the effect of --PLAY.
    sys::unset_environment("RECOMP_SCRIPT");
    sys::unset_environment("RECOMP_HEADLESS");
    std::vector<std::string> play{"--PLAY"};
    EXPECT_FALSE(launcher_wanted(play));
    std::vector<std::string> launcher{"--Launcher"};
    LaunchChoices choices;
    EXPECT_FALSE(launcher_skip_decision(program, launcher, choices));
}

// The expected text takes its position from the error itself, so moving these lines doesn't break
// the test.
TEST(CrashReport, Text) {
    sys::FatalError error{"it broke", std::source_location::current()};
    EXPECT_EQ(crash_text("Velmar", error),
              fmt::format("Velmar stopped with an error:\n\n{}:{}:{}\nit broke",
                          error.where.file_name(), error.where.line(), error.where.column()));
}

} // namespace
} // namespace recomp
