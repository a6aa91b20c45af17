// The launcher window end to end: the test program with the SDL3 stand-in on a private Xvfb,
// driven by xdotool. Start runs the game and saves the choices, a saved skip starts the next run
// without the window until "--launcher", and Escape quits with 0 and saves nothing.
#include <gtest/gtest.h>

#include "window_run.h"

#include <fmt/format.h>
#include <string>
#include <thread>

namespace {

using namespace e2e;

constexpr char const* title = "E2E Game - Brask - 1.0 - Launcher";

class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/e2e-launcher-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "app");
        std::ofstream(root / "app" / "E2E.AppImage") << "";
        fs::create_directories(root / "game" / "E2E");
        fs::copy_file(fs::path(FIXTURE_DIR) / "GAME.EXE", root / "game" / "E2E" / "GAME.EXE");
        fs::copy_file(fs::path(FIXTURE_DIR) / "MSVCRT.DLL", root / "game" / "E2E" / "MSVCRT.DLL");
    }
    void TearDown() override { fs::remove_all(root); }

    pid_t start(std::vector<std::string> arguments) {
        // The pointer starts mid-screen, where the window's first motion event would select
        // the row under it.
        EXPECT_EQ(shell("xdotool mousemove 0 0"), 0);
        std::map<std::string, std::string> environment{
            {"PATH", "/usr/bin:/bin"},
            {"APPIMAGE", (root / "app" / "E2E.AppImage").string()},
            {"LD_LIBRARY_PATH", STANDIN_FOLDER},
            {"DISPLAY", std::getenv("DISPLAY")},
            {"SDL_VIDEODRIVER", "x11"},
        };
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            environment["ASAN_OPTIONS"] = asan;
        return start_program(PROGRAM_PATH, std::move(arguments), root, environment);
    }

    // Waits for the launcher window and sends it the keys, one xdotool call each.
    void keys(std::vector<std::string> const& names) {
        std::string id;
        for (int attempt = 0; attempt < 300 && id.empty(); ++attempt) {
            id = window_id(title);
            if (id.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(id.empty()) << read_file(root / "stderr.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (auto const& name : names)
            ASSERT_EQ(shell(fmt::format("xdotool key --window {} {}", id, name)), 0);
    }

    std::string log() { return read_file(root / "app" / "velmar_e2e.log"); }
    fs::path settings() { return root / "app" / "velmar_e2e.settings.ini"; }

    fs::path root;
};

TEST_F(LauncherWindow, StartSavesTheChoicesAndASavedSkipHidesTheWindow) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    // Start is selected for a good folder; Up twice is "Skip launcher next time".
    pid_t child = start({(root / "game").string(), "--window"});
    keys({"Up", "Up", "Right", "Down", "Down", "Return"});
    EXPECT_EQ(wait_for_exit(child), 41) << read_file(root / "stderr.txt");
    EXPECT_NE(log().find("launcher: closing to start the game\n"), std::string::npos) << log();
    std::string folder = shell_line(
        fmt::format("/usr/bin/python3 -c \"import configparser,sys;c=configparser.ConfigParser();"
                    "c.read_string('[s]\\n'+open(sys.argv[1]).read());print(c['s']['folder'],"
                    "c['s']['skip_launcher'])\" {}",
                    settings().string()));
    EXPECT_EQ(folder, fs::canonical(root / "game").string() + " 1");

    // The next run starts the game without a window.
    fs::remove(root / "app" / "velmar_e2e.log");
    EXPECT_EQ(wait_for_exit(start({})), 41) << read_file(root / "stderr.txt");
    EXPECT_NE(log().find("launcher: skipped, as chosen"), std::string::npos) << log();
    EXPECT_EQ(log().find("launcher: opening the window"), std::string::npos) << log();

    // "--launcher" brings it back; Escape quits with 0.
    child = start({"--launcher"});
    keys({"Escape"});
    EXPECT_EQ(wait_for_exit(child), 0) << read_file(root / "stderr.txt");
    EXPECT_NE(log().find("launcher: closing, the player quit\n"), std::string::npos) << log();
}

TEST_F(LauncherWindow, EscapeQuitsAndSavesNothing) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    pid_t child = start({});
    keys({"Escape"});
    EXPECT_EQ(wait_for_exit(child), 0) << read_file(root / "stderr.txt");
    EXPECT_FALSE(fs::exists(settings()));
    EXPECT_EQ(read_file(root / "stdout.txt"), "");
}

} // namespace
