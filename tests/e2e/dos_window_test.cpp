// Runs the DOS window test program with the SDL3 stand-in on the private Xvfb it runs under: the
// DOS set-up opens the window, which shows the mode-13h picture, and xdotool's keys and click
// reach the program's keyboard interrupt handler through port 0x60 and its mouse handler.
#include <gtest/gtest.h>

#include "dos_mouse_report.h"
#include "window_run.h"

#include <fmt/format.h>
#include <sstream>
#include <string>

namespace {

using namespace e2e;

TEST(DosWindowRun, ShowsTheMode13hPictureAndTakesKeysAndAClick) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    fs::path root = new_run_folder("/tmp/e2e-dos-window-XXXXXX");
    ASSERT_FALSE(root.empty());
    fs::path game = root / "game";
    fs::create_directories(game / "Velmar");
    std::ofstream(game / "Velmar" / "MAIN.PAC") << "";
    fs::copy_file(fs::path(DOS_WINDOW_FIXTURE_DIR) / "MAV.EXE", game / "MAV.EXE");
    auto environment = run_environment(root);
    environment["DISPLAY"] = std::getenv("DISPLAY");
    environment["LD_LIBRARY_PATH"] = STANDIN_FOLDER;
    environment["LIBGL_ALWAYS_SOFTWARE"] = "1";
    pass_asan_options(environment);
    pid_t child = start_program(DOS_WINDOW_PROGRAM_PATH, {"--play"}, root, environment);

    ASSERT_TRUE(wait_for_file(root / "ready")) << read_file(root / "stderr.txt");
    EXPECT_EQ(read_file(root / "ready"), "mouse ffff\n");
    std::string id = window_id("E2E DOS Window");
    ASSERT_FALSE(id.empty()) << "the DOS set-up opened no window";

    // The composed picture, then the window's, against the picture the drawing must give.
    ASSERT_EQ(shell(fmt::format("/usr/bin/python3 {} {} mode13h-blocks", VGA_PICTURES_SCRIPT,
                                root.string())),
              0);
    EXPECT_EQ(shell(fmt::format("compare -metric AE {0}/mode13h-blocks.png "
                                "{0}/mode13h-blocks-expected.png null: 2>{0}/metric",
                                root.string())),
              0);
    EXPECT_EQ(read_file(root / "metric"), "0");
    EXPECT_TRUE(window_shows(id, root / "mode13h-blocks-expected.png", root / "window.png",
                             root / "verdict.txt"))
        << read_file(root / "verdict.txt");

    // The cursor starts in the picture's middle; the pointer goes 440 and 180 window pixels left
    // and up: 220 and 90 picture pixels.
    ASSERT_EQ(shell(fmt::format("xdotool windowfocus --sync {} key a Up mousemove_relative -- -440 "
                                "-180 click 1",
                                id)),
              0);
    int code = wait_for_exit(child);
    EXPECT_EQ(code, 90) << read_file(root / "stderr.txt");

    // The scan codes in order: a, its release, then the extended Up and its release.
    std::istringstream report(read_file(root / "REPORT.TXT"));
    std::string keys;
    std::getline(report, keys);
    EXPECT_EQ(keys, "keys 1e 9e e0 48 e0 c8");
    // Moves, then the click seen down and up, where the pointer went on the driver's default
    // 640 x 480 grid.
    std::vector<MouseEvent> events;
    for (std::string line; std::getline(report, line);) {
        auto event = mouse_event(line);
        ASSERT_TRUE(event) << line;
        events.push_back(*event);
    }
    std::size_t down = 0;
    while (down < events.size() && !(events[down].events & 2))
        ++down;
    ASSERT_LT(down, events.size()) << read_file(root / "REPORT.TXT");
    EXPECT_EQ(events[down].buttons, 1u);
    EXPECT_EQ(events[down].x, 100u);
    EXPECT_EQ(events[down].y, 150u);
    for (std::size_t i = 0; i < down; ++i)
        EXPECT_EQ(events[i].events, 1u) << "a move";
    ASSERT_EQ(down + 2, events.size()) << read_file(root / "REPORT.TXT");
    MouseEvent const& up = events[down + 1];
    EXPECT_EQ(up.events & 4, 4u);
    EXPECT_EQ(up.buttons, 0u);
    EXPECT_EQ(up.x, events[down].x);
    EXPECT_EQ(up.y, events[down].y);
    fs::remove_all(root);
}

} // namespace
