/*
 * Tests how the launcher names a release, judges a game folder, finds doubled file names and
 * decides whether to skip itself. The first tests call the functions directly on temporary folders
 * or on lists of paths, with a small made-up program as profile. The launcher decision is tested
 * from outside instead: a probe program runs beside a settings file, and its output and log are
 * read afterwards.
 */
#include "host/launcher/game_status.h"

#include "runtime/host/launcher/probe_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace recomp;

// The last number is a group. The name is put together from one row for each group in rising
// order, and within a group the earlier row wins, so the order of rows matters.
ReleaseNameRow const names[] = {
    {"VELMAR/TORK.EXE", "Windows 95 version", 0},
    {"MAV.EXE", "DOS version", 0},
    {"VELMAR.PAC", "DOS version", 0},
    {"CUTS/G_LOGO.JV", " (German)", 1},
    {"CUTS/E_LOGO.JV", " (English)", 1},
    {"HANDBUCH", ", Amberline", 2},
};

ProgramDescriptor profile() {
    ProgramDescriptor program{};
    program.title = "Velmar";
    program.about = "its files";
    program.release_names = names;
    return program;
}

// Each case goes through a real folder and through a list of image paths, and both must give the
// same name. With both logo files there, the German row wins because it comes first. Without a
// match in group 0 there is no name at all, even if later groups match.
TEST(GameStatus, ReleaseNamesFromFilesInAnyCase) {
    struct Case {
        // The first file also labels a failure, so a case needs at least one.
        std::vector<std::string> files;
        std::optional<std::string> name;
    } const cases[] = {
        {{"velmar/Tork.exe", "mav.exe"}, "Windows 95 version"},
        {{"Mav.Exe"}, "DOS version"},
        {{"velmar.pac", "cuts/g_logo.jv", "cuts/E_Logo.JV", "handbuch/x"},
         "DOS version (German), Amberline"},
        {{"MAV.EXE", "CUTS/E_LOGO.JV"}, "DOS version (English)"},
        {{"CUTS/E_LOGO.JV", "HANDBUCH"}, std::nullopt},
    };
    for (auto const& c : cases) {
        auto root = probe::make_temp_folder();
        std::vector<std::string> listed;
        for (auto const& file : c.files) {
            probe::write_file(root / file, "x");
            listed.push_back(file);
        }
        EXPECT_EQ(release_name(profile(), folder_probe(root)), c.name) << c.files[0];
        EXPECT_EQ(release_name(profile(), image_probe(listed)), c.name) << c.files[0];
        fs::remove_all(root);
    }
}

// A folder counts as present when a listed path lies inside it. The match must end at a whole path
// part: "handbuc" is just the beginning of a folder name, and "cuts/e_logo" lacks the extension.
TEST(GameStatus, ImageProbeMatchesFilesAndFoldersOnly) {
    auto probe = image_probe({"Cuts/E_LOGO.JV", "HANDBUCH/PAGE1.TXT", "MAVX.EXE"});
    EXPECT_TRUE(probe("cuts/e_logo.jv"));
    EXPECT_TRUE(probe("handbuch"));
    EXPECT_FALSE(probe("handbuc"));
    EXPECT_FALSE(probe("MAV.EXE"));
    EXPECT_FALSE(probe("cuts/e_logo"));
}

TEST(GameStatus, FolderStatusTexts) {
    // The row marked true opens the release and the rows after it belong to it, so this release
    // has four files.
    KnownRelease const rows[] = {
        {"MAV.EXE", "", "DOS test release", 0x1000000, true},
        {"CUTS/E_LOGO.JV", "", "", 0, false},
        {"DATA/ONE.DAT", "", "", 0, false},
        {"DATA/TWO.DAT", "", "", 0, false},
    };
    struct Case {
        std::vector<std::string> files;
        std::string text;
        bool good;
    } const cases[] = {
        {{"MAV.EXE", "CUTS/E_LOGO.JV"},
         "DOS version (English): Missing: DATA/ONE.DAT, DATA/TWO.DAT",
         false},
        {{"MAV.EXE"}, "DOS version: Game files are missing", false},
        {{}, "Game files are missing", false},
    };
    // With two files missing the text lists them; with three it only says that files are missing.
    // An empty folder yields no release name, so the text has no prefix.
    for (auto const& c : cases) {
        auto root = probe::make_temp_folder();
        for (auto const& file : c.files)
            probe::write_file(root / file, "x");
        auto program = profile();
        program.known_releases = rows;
        EXPECT_EQ(detect_release(program, root.string()), (GameStatus{c.text, c.good}));
        fs::remove_all(root);
    }
}

// Needs a file system that tells upper from lower case. The texts also differ between one doubled
// name and several.
TEST(GameStatus, DuplicateNamesAcrossFoldersNotBehindLinks) {
    auto root = probe::make_temp_folder();
    EXPECT_EQ(check_duplicate_names(root), std::nullopt);
    probe::write_file(root / "a" / "File.txt", "1");
    probe::write_file(root / "a" / "FILE.TXT", "2");
    EXPECT_EQ(check_duplicate_names(root),
              "Warning: 1 file is there twice\nPatch not copied over the old one?");
    probe::write_file(root / "b" / "c" / "x", "1");
    probe::write_file(root / "b" / "c" / "X", "2");
    // The link leads to the folder with the first pair. Following it would count that pair again
    // and give 3 instead of 2.
    fs::create_directory_symlink(root / "a", root / "link");
    EXPECT_EQ(check_duplicate_names(root),
              "Warning: 2 files are there twice\nPatch not copied over the old ones?");
    fs::remove_all(root);
}

TEST(GameStatus, SoftwareRendererAndSummary) {
    RendererEntry const renderers[] = {{"soft", "SOFTWARE"}, {"glide", "Glide"}};
    auto program = profile();
    program.renderers = renderers;
    EXPECT_TRUE(renderer_is_software(program, 0));
    EXPECT_FALSE(renderer_is_software(program, 1));
    // Index 2 lies one past the two entries and must answer false.
    EXPECT_FALSE(renderer_is_software(program, 2));
}

// One run of the probe. The settings and the log line may hold {game} and {root}, which are
// replaced by the paths of that run.
struct SkipCase {
    char const* label;
    std::string settings; // after the header; "none" for no file
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool skip;
    std::string log; // a line the log must hold, "" for none to check
};

TEST(LauncherDecision, EachStep) {
    std::string const header = "; Launcher settings for this recompiled game\n";
    SkipCase const cases[] = {
        {"no settings", "none", {}, {}, false, ""},
        {"skip off", "folder={game}\n", {}, {}, false, ""},
        {"--launcher", "folder={game}\nskip_launcher=1\n", {"--LAUNCHER"}, {}, false, ""},
        {"Shift held",
         "folder={game}\nskip_launcher=1\n",
         {},
         {{"PROBE_SHIFT", "1"}},
         false,
         "launcher: Shift held: showing the launcher"},
        {"bad folder",
         "folder={root}/nowhere\nskip_launcher=1\n",
         {},
         {},
         false,
         "launcher: launcher skipping is on, but the game folder no longer checks out (Missing: "
         "GAME.EXE): showing it"},
        {"skipped",
         "folder={game}\nskip_launcher=1\nscale=4\n",
         {},
         {},
         true,
         "launcher: skipped, as chosen; --launcher or Shift at start brings it back\nlauncher: "
         "game {game}, renderer Software, scale 4, fullscreen false, 3D on the processor false"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto root = probe::make_temp_folder();
        auto game = root / "game";
        probe::write_file(game / "game.exe", "game");
        // Replaces each placeholder until none is left. The search starts over from the front
        // every time, so it ends because the inserted paths don't contain a placeholder
        // themselves.
        auto fill = [&](std::string text) {
            for (std::string key : {"{game}", "{root}"}) {
                std::string value = key == "{game}" ? game.string() : root.string();
                for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
                    text.replace(at, key.size(), value);
            }
            return text;
        };
        // Without this file the launcher has no settings at all, which is a different case from
        // skipping being turned off.
        if (c.settings != "none")
            probe::write_file(root / "Velmar.settings.ini", header + fill(c.settings));
        std::vector<std::string> args{"skip"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The settings file and the log both take their names from this path, root / "Velmar".
        auto run = probe::run_probe(root / "Velmar", args, c.env);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        EXPECT_EQ(run.output, c.skip ? "skip=1\n" : "skip=0\n");
        auto log = probe::read_file(root / "Velmar.log");
        // The expected line is filled in too, because the log names the temporary paths.
        if (!c.log.empty())
            EXPECT_NE(log.find(fill(c.log)), std::string::npos) << log;
        fs::remove_all(root);
    }
}

} // namespace
