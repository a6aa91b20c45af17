// The saved launcher choice, end to end: the test program started with no SDL3 and
// RECOMP_HEADLESS unset, so that the launcher may show, and a settings file beside it that asks
// to skip the launcher for the test release's folder. Only the Shift run is given the display of
// the private Xvfb these tests run under.
#include <gtest/gtest.h>

#include "window_run.h"

#include <fmt/format.h>
#include <string>

namespace {

using namespace e2e;

constexpr std::string_view header = "; Launcher settings for this recompiled game\n";
// The launcher's end without SDL3, after the summary of the choices it opens with.
constexpr std::string_view no_window =
    "launcher: opening the window\nlauncher: no window: SDL3 couldn't be loaded\n";
constexpr std::string_view skipped =
    "launcher: skipped, as chosen; --launcher or Shift at start brings it back\n";

class LauncherSkip : public ::testing::Test {
protected:
    void SetUp() override {
        root = new_run_folder("/tmp/e2e-skip-XXXXXX");
        ASSERT_FALSE(root.empty());
        fs::create_directories(root / "game" / "E2E");
        fs::copy_file(fs::path(FIXTURE_DIR) / "GAME.EXE", root / "game" / "E2E" / "GAME.EXE");
        fs::copy_file(fs::path(FIXTURE_DIR) / "MSVCRT.DLL", root / "game" / "E2E" / "MSVCRT.DLL");
    }

    void TearDown() override { fs::remove_all(root); }

    void save_settings(fs::path const& folder) {
        std::ofstream(root / "app" / "velmar_e2e.settings.ini", std::ios::binary)
            << header << "folder=" << folder.string() << "\nskip_launcher=1\nscale=4\n";
    }

    // Runs the program, through `prefix` (a shell command line that ends with the program's
    // path) when given; answers its exit code.
    int run(std::vector<std::string> arguments, std::string const& prefix = {},
            std::map<std::string, std::string> environment = {}) {
        environment["PATH"] = "/usr/bin:/bin:/usr/sbin:/sbin";
        environment["APPIMAGE"] = (root / "app" / "E2E.AppImage").string();
        pass_asan_options(environment);
        if (prefix.empty())
            return wait_for_exit(start_program(PROGRAM_PATH, arguments, root, environment));
        std::string command = prefix;
        for (auto const& argument : arguments)
            command += " " + argument;
        return wait_for_exit(start_program("/bin/sh", {"-c", command}, root, environment));
    }

    std::string log() { return read_file(root / "app" / "velmar_e2e.log"); }

    fs::path root;
};

// Whether the text holds `first` and, after it, `then`.
bool in_order(std::string const& text, std::string_view first, std::string_view then) {
    auto at = text.find(first);
    return at != std::string::npos && text.find(then, at + first.size()) != std::string::npos;
}

TEST_F(LauncherSkip, ASavedSkipStartsTheGameWithoutTheLauncher) {
    save_settings(root / "game");
    EXPECT_EQ(run({}), 41) << read_file(root / "stderr.txt");
    std::string text = log();
    EXPECT_NE(text.find(fmt::format("{}launcher: game {}, renderer the game's only one, scale 4, "
                                    "fullscreen true, 3D on the processor false\n",
                                    skipped, (root / "game").string())),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(no_window), std::string::npos) << text;
}

TEST_F(LauncherSkip, TheLauncherSwitchAndABadFolderShowIt) {
    struct Case {
        char const* label;
        fs::path folder;
        std::vector<std::string> arguments;
        std::string line;
    } const cases[] = {
        {"--launcher", root / "game", {"--launcher"}, ""},
        {"bad folder",
         root / "nowhere",
         {},
         "launcher: launcher skipping is on, but the game folder no longer checks out (Missing: "
         "E2E/GAME.EXE, E2E/MSVCRT.DLL): showing it\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(root / "app" / "velmar_e2e.log");
        save_settings(c.folder);
        run(c.arguments);
        std::string text = log();
        EXPECT_TRUE(in_order(text, c.line, no_window)) << text;
        EXPECT_EQ(text.find(skipped), std::string::npos) << text;
    }
}

// Shift held at start, on the X server the test runs under: the program asks the server's keymap.
TEST_F(LauncherSkip, ShiftHeldAtStartShowsIt) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    save_settings(root / "game");
    ASSERT_EQ(std::system("xdotool keydown Shift_L"), 0);
    run({}, {}, {{"DISPLAY", std::getenv("DISPLAY")}});
    ASSERT_EQ(std::system("xdotool keyup Shift_L"), 0);
    std::string text = log();
    EXPECT_TRUE(in_order(text, "launcher: Shift held: showing the launcher\n", no_window)) << text;
    EXPECT_EQ(text.find(skipped), std::string::npos) << text;
}

// A folder the program can't write needs the launcher to copy it: seen through a read-only bind
// mount in a mount namespace of the run's own.
TEST_F(LauncherSkip, AReadOnlyFolderShowsIt) {
    if (std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace here: a read-only bind mount needs root";
    fs::path game = root / "game";
    save_settings(game);
    run({}, fmt::format("unshare -m sh -c 'mount --bind {0} {0} && mount -o remount,ro,bind {0} "
                        "{0} && exec \"$0\" \"$@\"' {1}",
                        game.string(), PROGRAM_PATH));
    std::string text = log();
    EXPECT_NE(text.find(no_window), std::string::npos) << text << read_file(root / "stderr.txt");
    EXPECT_EQ(text.find(skipped), std::string::npos) << text;
    EXPECT_EQ(text.find("launcher: launcher skipping is on"), std::string::npos) << text;
}

} // namespace
