// The launcher window end to end: the test program with the SDL3 stand-in on a private Xvfb,
// driven by xdotool. Start runs the game and saves the choices, a saved skip starts the next run
// without the window until "--launcher", Escape quits with 0 and saves nothing, and a disc image
// picked through a fake zenity is unpacked on Start.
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

    pid_t start(std::vector<std::string> arguments, std::string path = "/usr/bin:/bin") {
        // The pointer starts mid-screen, where the window's first motion event would select
        // the row under it.
        EXPECT_EQ(shell("xdotool mousemove 0 0"), 0);
        std::map<std::string, std::string> environment{
            {"PATH", path},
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

    // Waits until the log holds `text`.
    bool log_shows(std::string const& text) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // What python's configparser prints of `values` read from the saved settings, named c['s'].
    std::string saved(std::string const& values) {
        return shell_line(fmt::format(
            "/usr/bin/python3 -c \"import configparser,sys;c=configparser.ConfigParser();"
            "c.read_string('[s]\\n'+open(sys.argv[1]).read());print({})\" {}",
            values, settings().string()));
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
    std::string folder = saved("c['s']['folder'],c['s']['skip_launcher']");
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

TEST_F(LauncherWindow, APickedDiscImageIsUnpackedOnStartAndSaved) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    // The release is only on the disc image, so the launcher opens on a bad folder.
    fs::path image = root / "e2e.iso";
    ASSERT_EQ(shell(fmt::format("xorriso -as mkisofs -quiet -V E2E -o '{}' '{}' 2>/dev/null",
                                image.string(), (root / "game").string())),
              0);
    fs::remove_all(root / "game");
    // The dialog tool answers with the image and keeps what it was asked.
    fs::create_directories(root / "bin");
    std::ofstream(root / "bin" / "zenity")
        << fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > '{}'\nprintf '%s\\n' '{}'\n",
                       (root / "zenity-arguments.txt").string(), image.string());
    fs::permissions(root / "bin" / "zenity", fs::perms::owner_all);

    // Down is "Choose a disc image or game file"; the good image then selects Start.
    pid_t child = start({}, (root / "bin").string() + ":/usr/bin:/bin");
    keys({"Down", "Return"});
    ASSERT_TRUE(log_shows("launcher: picked " + image.string() + "\n")) << log();
    keys({"Return"});
    EXPECT_EQ(wait_for_exit(child), 41) << read_file(root / "stderr.txt");

    std::string asked = read_file(root / "zenity-arguments.txt");
    EXPECT_EQ(asked.find("--file-selection\n"), 0u) << asked;
    EXPECT_EQ(asked.find("--directory"), std::string::npos) << asked;
    EXPECT_NE(log().find("launcher: unpacking the disc image\n"), std::string::npos) << log();
    EXPECT_NE(read_file(root / "stdout.txt").find("the game exited with code 41\n"),
              std::string::npos);
    fs::path unpacked = root / "app" / "game";
    for (char const* name : {"GAME.EXE", "MSVCRT.DLL"})
        EXPECT_EQ(read_file(unpacked / "E2E" / name), read_file(fs::path(FIXTURE_DIR) / name))
            << name;

    // The saved folder is the unpacked one, so the next run opens on it with Start selected and
    // unpacks nothing.
    EXPECT_EQ(saved("c['s']['folder']"), unpacked.string()) << read_file(settings());
    fs::remove(root / "app" / "velmar_e2e.log");
    child = start({});
    keys({"Return"});
    EXPECT_EQ(wait_for_exit(child), 41) << read_file(root / "stderr.txt");
    EXPECT_NE(log().find("launcher: closing to start the game\n"), std::string::npos) << log();
    EXPECT_EQ(log().find("unpacking"), std::string::npos) << log();
}

} // namespace
